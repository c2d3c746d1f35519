// The translation unit that the test programs' shared precompiled header is
// built with (see CMakeLists.txt beside it).
int main()
{
    return 0;
}
