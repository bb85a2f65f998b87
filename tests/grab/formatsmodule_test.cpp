// The formats module is loaded by the first run that writes an encoded format: this program
// links the core as the tools and the desktop program do, without the module's code, so a core
// that linked a format library again would have it mapped from the start.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "grab/formats.h"
#include "tests/grab/encoded_files.h"
#include "tests/grab/grab_fixture.h"
#include "tests/support/formatmaps.h"

namespace {

using FormatsModule = GrabTest;

TEST_F(FormatsModule, WavGrabMapsNoneOfTheFormatLibrariesAndAFlacGrabLoadsThem) {
    const std::string bin = UseDisc("--lengths 40");
    ASSERT_EQ(testsupport::MappedFormatLibraries(), std::set<std::string>{});
    ASSERT_EQ(Grab(0, kGrabWav, "w"), 0);
    EXPECT_EQ(testsupport::MappedFormatLibraries(), std::set<std::string>{})
        << "a WAV grab mapped a library only the encoded formats need";

    ASSERT_EQ(Grab(0, kGrabFlac, "f"), 0) << testing::PrintToString(status_.Texts());
    encoded::ExpectEncodedTrack(kGrabFlac, out_ + "/f.flac", dir_.string(), TrackBytes(bin, 0));
    const std::set<std::string> mapped = testsupport::MappedFormatLibraries();
    for (const char* name : {"quillet-formats.so", "libFLAC", "libtag.so", "libebur128.so"})
        EXPECT_EQ(mapped.count(name), 1u) << name;
    // The one from this build, never an installed one.
    std::string error;
    EXPECT_NE(LoadFormats(&error), nullptr) << error;
    EXPECT_EQ(FormatsModuleDirectories().at(1), QUILLET_FORMATS_DIR);
}

}  // namespace
