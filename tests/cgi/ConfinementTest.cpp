// File names confined to the folder GRIDLARK_ROOT names.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "TestSupport.h"
#include "cgi/gridlark.h"

using namespace gridlark;

namespace {

// root/a.xls, root/sub/b.xls, outside/c.xls and links between them, in a
// fresh folder; root2 shares root's name as a prefix.
class Confinement : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/gridlark-confine-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    base_ = tmpl;
    for (const char* dir : {"/root", "/root/sub", "/outside", "/root2"}) ::mkdir((base_ + dir).c_str(), 0700);
    for (const char* file : {"/root/a.xls", "/root/sub/b.xls", "/outside/c.xls", "/root2/d.xls"})
      std::ofstream(base_ + file) << "x";
    ASSERT_EQ(::symlink("sub/b.xls", (base_ + "/root/in.xls").c_str()), 0);
    ASSERT_EQ(::symlink("../outside/c.xls", (base_ + "/root/out.xls").c_str()), 0);
    ASSERT_EQ(::symlink("../outside", (base_ + "/root/outdir").c_str()), 0);
    ASSERT_EQ(::symlink("root", (base_ + "/rootlink").c_str()), 0);
  }
  void TearDown() override {
    if (!base_.empty()) std::system(("rm -rf '" + base_ + "'").c_str());
  }
  std::string base_;
};

TEST_F(Confinement, NamesInsideTheRootResolveAndOthersAreRefused) {
  const std::string root = base_ + "/root";
  struct Case {
    std::string name;
    std::string resolved;  // empty: refused
  } cases[] = {
      {"a.xls", root + "/a.xls"},  // relative names are taken from the root
      {"sub/b.xls", root + "/sub/b.xls"},
      {"sub/../a.xls", root + "/a.xls"},
      {"./sub//b.xls", root + "/sub/b.xls"},
      {root + "/a.xls", root + "/a.xls"},
      {base_ + "/rootlink/a.xls", root + "/a.xls"},
      {"in.xls", root + "/sub/b.xls"},  // a link that stays inside
      {"out.xls", ""},                  // a link that leads out
      {"outdir/c.xls", ""},
      {"../outside/c.xls", ""},
      {"sub/../../outside/c.xls", ""},
      {base_ + "/outside/c.xls", ""},
      {base_ + "/root2/d.xls", ""},  // shares the root's name as a prefix
      {"../root2/d.xls", ""},
      {"/etc/passwd", ""},
      {"missing.xls", ""},
      {std::string("a.xls\0.wk1", 10), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConfinedPath(c.name, root).value_or(""), c.resolved) << c.name;
    EXPECT_EQ(ConfinedPath(c.name, base_ + "/rootlink").value_or(""), c.resolved) << c.name << " (root by a link)";
  }
  EXPECT_EQ(ConfinedPath(base_ + "/outside/c.xls", "/").value_or(""), base_ + "/outside/c.xls");
  EXPECT_EQ(ConfinedPath("a.xls", root + "/").value_or(""), root + "/a.xls");
  // A root that names no folder refuses everything.
  for (const std::string& badRoot : {std::string(), base_ + "/nowhere", root + "/a.xls"})
    EXPECT_FALSE(ConfinedPath(root + "/a.xls", badRoot).has_value()) << badRoot;
}

TEST_F(Confinement, ThePageOfARefusedFileIsThatOfAMissingFile) {
  const std::string outside = base_ + "/outside/c.xls";
  const test::ProgramRun refused =
      test::RunProgram({}, {"QUERY_STRING=filename=" + outside, "GRIDLARK_ROOT=" + base_ + "/root"});
  ::unlink(outside.c_str());
  const test::ProgramRun missing = test::RunProgram({}, {"QUERY_STRING=filename=" + outside});
  EXPECT_EQ(refused.status, 0);
  EXPECT_NE(missing.out.find("<h1>File " + outside + " does not exist.</h1>"), std::string::npos);
  EXPECT_EQ(refused.out, missing.out);
}

TEST_F(Confinement, TheReaderOpensTheResolvedPathAndThePageShowsTheNameAsked) {
  ASSERT_EQ(::symlink("b.xls", (base_ + "/root/sub/in.xls").c_str()), 0);
  for (const bool confined : {true, false}) {
    std::string query = "QUERY_STRING=filename=sub/in%2Exls";  // no such file beside the test
    std::string rootVar = "GRIDLARK_ROOT=" + base_ + "/root";
    std::vector<char*> env = {query.data()};
    if (confined) env.push_back(rootVar.data());
    env.push_back(nullptr);
    std::string opened, chosenBy, page;
    {
      TPageWriter w(&page);
      TPageOptions options;
      options.Factory = [&](const std::string& name) {
        chosenBy = name;
        return CreateReader(name);
      };
      options.BeforeLoad = [&](const std::string& path) { opened = path; };
      RunRequest(env.data(), w, options);
    }
    EXPECT_EQ(chosenBy, "sub/in.xls");
    EXPECT_EQ(opened, confined ? base_ + "/root/sub/b.xls" : "sub/in.xls");
    EXPECT_NE(page.find("<title>Gridlark 3.0 conversion, sub/</title>"), std::string::npos);
    // Without a root the name is taken from the working folder, where it does not exist.
    if (!confined) {
      EXPECT_NE(page.find("<h1>File sub/in.xls does not exist.</h1>"), std::string::npos);
    }
  }
}

}  // namespace
