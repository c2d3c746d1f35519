// The translation unit that the test programs' shared precompiled header is
// built with (see tests/CMakeLists.txt).
int main()
{
    return 0;
}
