/*
 * Checks that a manifest with one added and one removed file is written with LF line ends and the
 * given number as eight upper-case hexadecimal digits, and that a failed write ends in
 * PublishError.
 */
#include "ManifestWriter.h"
#include "PublishError.h"

#include "support/TestSandbox.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;
using namespace Vantor::publish;

namespace {

const std::vector<ManifestActionSpec> kActions = {ManifestActionSpec::add("a.txt", "a.txt", 0x1234ABCD),
                                                  ManifestActionSpec::remove("old.txt")};

TEST(ManifestWriterTest, WritesTheSameBytesOnEverySystem)
{
    Vantor::test::TestSandbox sandbox;
    const fs::path manifest = sandbox.path() / "manifest.xml";
    writeManifest(manifest, kActions);

    const std::string text = Vantor::test::readFile(manifest);
    EXPECT_EQ(text.find('\r'), std::string::npos) << "lines end with LF alone";
    EXPECT_NE(text.find("1234ABCD"), std::string::npos);
    EXPECT_NE(text.find("old.txt"), std::string::npos);
}

TEST(ManifestWriterTest, AFullDiskIsAFailureNotAShortManifest)
{
    // Linux lets this device be opened but fails writes to it for lack of space. With buffering
    // the failure may show only at the flush, so the writer has to check that too.
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full on this system";
    EXPECT_THROW(writeManifest("/dev/full", kActions), PublishError);
}

} // namespace
