// Every plug-in built is in the catalogue and has a steady-state setup, and
// publishes its names and version within the buffers it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "drivers/common/deliverables.h"
#include "drivers/common/steady_setups.h"
#include "host/plugin.h"

namespace {

using drivertest::Deliverable;

TEST(Catalogue, EveryPluginBuiltIsListedWithASteadySetup) {
  std::set<std::string> listed;
  for (const Deliverable& d : drivertest::Deliverables()) {
    listed.insert(d.file);
    EXPECT_NO_THROW(drivertest::SteadySetupOf(d.file)) << d.file;
  }
  std::set<std::string> built;
  for (const auto& entry : std::filesystem::directory_iterator(RIO_PLUGIN_DIR)) {
    if (entry.path().extension() == ".so") built.insert(entry.path().stem().string());
  }
  EXPECT_EQ(built, listed);
  EXPECT_EQ(drivertest::SteadySetups().size(), listed.size());
}

// The names are written without a terminator and fit only with a byte to
// spare; the version is written with its NUL, cut to the buffer.
TEST(Catalogue, NamesAndVersionsRespectTheBuffer) {
  for (const Deliverable& d : drivertest::Deliverables()) {
    SCOPED_TRACE(d.file);
    host::Plugin plugin(d.file);
    EXPECT_EQ(plugin.Name(), d.names);
    EXPECT_EQ(plugin.Version(), d.version);

    const auto length = static_cast<std::uint32_t>(std::strlen(d.names));
    char buffer[256];
    ASSERT_LT(length + 1, sizeof buffer);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.GetName(buffer, length), 0) << "no room to spare";
    EXPECT_EQ(std::string(buffer, length), d.names);
    EXPECT_EQ(buffer[length], '#') << "no terminator is written";
    EXPECT_EQ(plugin.GetName(buffer, length + 1), 1);

    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.GetVersion(buffer, 6), 0);
    EXPECT_STREQ(buffer, d.version);
    EXPECT_EQ(plugin.GetVersion(buffer, 7), 1);
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(plugin.GetVersion(buffer, 3), 0);
    EXPECT_EQ(std::string(buffer, 4), std::string(d.version, 3) + "#");
  }
}

}  // namespace
