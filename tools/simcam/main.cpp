// ovra-simcam: runs one simulated GigE Vision camera until SIGINT/SIGTERM.
// It refuses to run outside a private test network namespace.

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <pthread.h>
#include <string>
#include <vector>

#include "NamespaceCheck.h"
#include "SimCamera.h"

namespace {

// The caller picks the stream: main passes stdout when help was asked for and stderr after a bad
// option. The defaults are quoted here as plain text, so a change to a default elsewhere must be
// repeated in these lines.
void Usage(std::ostream& out)
{
    out << "usage: ovra-simcam --address IP [--address IP ...] [options]\n"
           "  --address IP        address to answer on (the first is the camera's own)\n"
           "  --mask IP           subnet mask (default 255.255.255.0)\n"
           "  --mac XX:XX:XX:XX:XX:XX\n"
           "  --description FILE  GenICam description served from memory\n"
           "  --url FORM          first URL: xml, zip, zip-stored, file-xml, file-zip (default xml)\n"
           "  --serial TEXT       serial number (16 bytes at most)\n"
           "  --user-name TEXT    user-defined name (16 bytes at most)\n"
           "  --heartbeat-ms N    initial heartbeat time-out\n"
           "  --emulated-mtu N    don't-fragment test and stream packets above N bytes are lost (default 1500)\n"
           "  --sensor WxH        sensor size in pixels; the image starts at the full sensor (default 1280x1024)\n"
           "  --link-mbps N       stream packets leave no faster than a link of N Mbit/s (default 1000; 0: unpaced)\n"
           "  --pattern NAME      TestPattern at start: MovingRamp (default), ColourBars, GreyHorizontalRamp,\n"
           "                      GreyVerticalRamp, GreyDiagonalRamp, Off (the sensor: noise)\n"
           "  --transcript FILE   write every datagram there on exit ('-' for stdout)\n"
           "Runs only inside a network namespace with loopback and veth links only.\n";
}

// Packs six hex groups into one number with the first group in the highest byte: 02:00:00:00:00:01
// becomes 0x020000000001. On a false return mac may already hold part of the result, so callers
// must not use it then.
bool ParseMac(const std::string& text, uint64_t& mac)
{
    unsigned b[6];
    char tail = 0;
    // The trailing %c converts only if text is left after the sixth group. A count of 6 therefore
    // means exactly six groups, while 7 means trailing characters and a smaller count means a
    // group is missing.
    if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
        return false;
    mac = 0;
    for (unsigned byte : b) {
        // %x does not limit a group to two digits: "100" reads as 256 and is turned away here,
        // before it could spill into the neighbouring byte.
        if (byte > 0xFF)
            return false;
        mac = (mac << 8) | byte;
    }
    return true;
}

// "WxH" with both sides at least 1 and at most 65535 pixels.
bool ParseSensorSize(const std::string& text, uint32_t& width, uint32_t& height)
{
    unsigned w = 0, h = 0;
    char tail = 0;
    // Exactly two conversions are wanted: "640x480" gives 2, "640x480p" gives 3 and fails. The
    // outputs are written only after every check has passed, so a bad text leaves them as they
    // were.
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 0xFFFF || h > 0xFFFF)
        return false;
    width = w;
    height = h;
    return true;
}

// A whole number of Mbit/s, at most 100 Gbit/s.
bool ParseLinkMbps(const std::string& text, uint64_t& bitsPerSecond)
{
    // With digits only and at most six of them, stoull below can neither throw nor overflow. Six
    // digits are just enough for the upper limit, 100000. Zero passes and means unpaced.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 6)
        return false;
    const uint64_t mbps = std::stoull(text);
    if (mbps > 100000)
        return false;
    // The 64-bit factor matters: the limit of 100000 gives 100000000000 bits per second, which
    // does not fit in 32 bits.
    bitsPerSecond = mbps * 1000000ull;
    return true;
}

// The match is exact and case-sensitive. An unknown name leaves form untouched.
bool ParseUrlForm(const std::string& text, ovra::test::EDescriptionUrl& form)
{
    using ovra::test::EDescriptionUrl;
    const std::pair<const char*, EDescriptionUrl> forms[] = {{"xml", EDescriptionUrl::LocalXml},
                                                             {"zip", EDescriptionUrl::LocalZipDeflated},
                                                             {"zip-stored", EDescriptionUrl::LocalZipStored},
                                                             {"file-xml", EDescriptionUrl::FileXml},
                                                             {"file-zip", EDescriptionUrl::FileZip}};
    for (const auto& [name, value] : forms) {
        if (text == name) {
            form = value;
            return true;
        }
    }
    return false;
}

// The addresses stay apart from config because main hands them to the camera in a separate step,
// Open, after constructing it. An empty transcript name means that none is written.
struct SOptions
{
    std::vector<std::string> addresses;
    ovra::test::SSimCameraConfig config;
    std::string transcript;
};

// Walks the arguments as pairs of option and value, writing straight into options. A repeated
// option overwrites the earlier value, except --address, which adds to the list. On false, error
// holds the message, or the bare word "help", which main treats as a request and not as a failure.
bool ParseOptions(int argc, char** argv, SOptions& options, std::string& error)
{
    // A person watches this camera: start with a picture that shows motion.
    options.config.stream.testPattern = ovra::test::ETestPattern::MovingRamp;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Tested before the check for a following value, because help takes none. The comma
        // expression sets error and then returns false.
        if (arg == "--help" || arg == "-h")
            return error = "help", false;
        if (i + 1 >= argc)
            return error = "missing value after " + arg, false;
        // Takes the next argument whatever it looks like, so "--serial --mac" sets the serial
        // number to "--mac". The extra increment keeps the loop from reading the value as an
        // option.
        const std::string value = argv[++i];
        auto& c = options.config;
        if (arg == "--address") {
            options.addresses.push_back(value);
        } else if (arg == "--mask") {
            auto mask = ovra::test::ParseIpv4(value);
            if (!mask)
                return error = "bad mask '" + value + "'", false;
            c.mask = *mask;
        } else if (arg == "--mac") {
            if (!ParseMac(value, c.mac))
                return error = "bad MAC '" + value + "'", false;
        } else if (arg == "--description") {
            c.descriptionPath = value;
        } else if (arg == "--url") {
            if (!ParseUrlForm(value, c.firstUrl))
                return error = "unknown URL form '" + value + "'", false;
        } else if (arg == "--serial") {
            c.serial = value;
        } else if (arg == "--user-name") {
            c.userName = value;
        } else if (arg == "--heartbeat-ms") {
            try {
                // stoul throws if the text does not start with a number or the number is out of
                // range; the catch turns that into an ordinary usage error.
                c.heartbeatTimeoutMs = static_cast<uint32_t>(std::stoul(value));
            } catch (const std::exception&) {
                return error = "bad heartbeat time-out '" + value + "'", false;
            }
        } else if (arg == "--emulated-mtu") {
            try {
                c.emulatedMtu = static_cast<uint32_t>(std::stoul(value));
            } catch (const std::exception&) {
                return error = "bad MTU '" + value + "'", false;
            }
        } else if (arg == "--sensor") {
            if (!ParseSensorSize(value, c.stream.sensorWidth, c.stream.sensorHeight))
                return error = "bad sensor size '" + value + "' (WxH)", false;
            // The image size follows the sensor, so "--sensor 640x480" sets all four fields and
            // the image covers the full sensor.
            c.stream.width = c.stream.sensorWidth;
            c.stream.height = c.stream.sensorHeight;
        } else if (arg == "--link-mbps") {
            if (!ParseLinkMbps(value, c.stream.linkBitsPerSecond))
                return error = "bad link rate '" + value + "' (Mbit/s, 0 to 100000)", false;
        } else if (arg == "--pattern") {
            const auto pattern = ovra::test::TestPatternNamed(value);
            if (!pattern)
                return error = "unknown test pattern '" + value + "'", false;
            c.stream.testPattern = *pattern;
        } else if (arg == "--transcript") {
            options.transcript = value;
        } else {
            return error = "unknown option " + arg, false;
        }
    }
    // Can only be judged after the loop, since --address may stand anywhere among the options.
    if (options.addresses.empty())
        return error = "at least one --address is needed", false;
    return true;
}

void WriteTranscript(const ovra::test::CSimCamera& camera, const std::string& target)
{
    if (target.empty())
        return;
    if (target == "-") {
        camera.Transcript().Dump(std::cout);
        return;
    }
    std::ofstream out(target);
    camera.Transcript().Dump(out);
    // One test after the dump also covers a file that could not be opened, because the failed open
    // leaves the stream in an error state. The failure is only reported; the exit code stays 0.
    if (!out)
        std::cerr << "ovra-simcam: cannot write the transcript to " << target << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    SOptions options;
    std::string error;
    if (!ParseOptions(argc, argv, options, error)) {
        if (error != "help")
            std::cerr << "ovra-simcam: " << error << "\n";
        Usage(error == "help" ? std::cout : std::cerr);
        return error == "help" ? 0 : 2;
    }
    // Comes before the camera is constructed or opened, so a refusal leaves nothing to undo. The
    // reason arrives in the same error string that option parsing used.
    if (!ovra::tools::InPrivateNetworkNamespace(error)) {
        std::cerr << "ovra-simcam: refusing to start: " << error << "\n";
        return 3;
    }

    // Block the stop signals before the receive thread starts, so that only
    // sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Threads inherit the mask of the thread that creates them. A stop signal that arrives during
    // start-up stays pending until sigwait collects it, so it is not lost.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ovra::test::CSimCamera camera(options.config);
    if (!camera.Open(options.addresses)) {
        std::cerr << "ovra-simcam: " << camera.LastError() << "\n";
        return 1;
    }
    // std::endl flushes, so the line gets through even to a pipe before main blocks in sigwait.
    std::cout << "ovra-simcam: answering on " << ovra::test::FormatIpv4(camera.CurrentIp()) << ":3956, "
              << camera.Url(0) << std::endl;
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // The camera object must outlive Close, as the transcript is read from it afterwards.
    camera.Close();
    WriteTranscript(camera, options.transcript);
    return 0;
}
