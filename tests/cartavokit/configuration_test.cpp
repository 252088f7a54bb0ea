/*
 * Exercises the functions that keep a server address and an access token in named files under the
 * home directory: creating the directory, writing, reading back, checking and removing. Each
 * fixture test gets a fresh temporary home, and the code under test learns of it through the
 * environment object passed to each call, not through the process environment. Named operations
 * fail while the directory is missing, so most tests create it first. A base::Error converts to
 * true when something failed, so an expectation that it is false is an expectation of success.
 */
#include "cartavokit/configuration.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "base/env.h"

namespace cav::cartavokit {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk, so comparisons also catch a changed line
// ending. A file that cannot be opened yields an empty string and not a test failure.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces whatever the file held. The stream closes when the function returns, so the text is
// there for the next call to read.
void Spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky, so a
// shared folder reads as 01777. Links are followed, so the mode is that of the target. If stat
// fails, the failure is recorded and the zeroed struct gives 0.
unsigned Mode(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// A temporary home directory, handed to the code through a FakeEnv.
class ConfigTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X characters, which is why the template is a writable
  // array and not a string literal.
  void SetUp() override {
    char tmpl[] = "/tmp/cav-config-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    home_ = tmpl;
    env_.SetEnv("HOME", home_.string());
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner access back before deleting, since entries cannot be removed from a
    // directory without write and search permission. The overloads taking an error code keep a
    // failed clean-up from throwing out of the test.
    fs::permissions(home_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(home_, ec);
  }
  // Builds the path only. The directory may be missing, and in one test it is a symbolic link.
  fs::path dir() const { return home_ / ".cartavo"; }
  // The files of the configuration directory, temporary ones included.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    // The iterator throws when the directory is missing, so it has to be created before this is
    // called. Iteration order is unspecified, hence the sort.
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path home_;
  base::FakeEnv env_;
};

// The suffix is added unless the name already ends in exactly ".cfg". The comparison respects
// case, so "lab.CFG" becomes "lab.CFG.cfg", while ".cfg" alone stays as it is. An empty name
// stands for "default".
TEST(ConfigurationNameTest, MapsNamesToFileNames) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {{"", "default.cfg"},      {"default", "default.cfg"}, {"lab", "lab.cfg"},
               {"lab.cfg", "lab.cfg"},   {"lab.CFG", "lab.CFG.cfg"}, {".cfg", ".cfg"}};
  for (const auto& c : cases) EXPECT_EQ(ConfigurationFileName(c.name), c.file) << c.name;
}

TEST_F(ConfigTest, DirectoryIsCreatedOwnerOnlyAndCheckedAfterwards) {
  // The path is filled in even when the error is set, so a caller can still say which directory is
  // missing.
  auto before = GetConfigurationDirectory(env_);
  EXPECT_EQ(before.path, dir().string());
  ASSERT_TRUE(before.error);
  EXPECT_NE(before.error.message().find("does not exist"), std::string::npos);

  mode_t old = ::umask(0);  // the mode must not depend on the caller's umask
  base::Error err = CreateConfigurationDirectory(env_);
  ::umask(old);
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(Mode(dir()), 0700u);
  EXPECT_FALSE(GetConfigurationDirectory(env_).error);
  EXPECT_FALSE(CreateConfigurationDirectory(env_)) << "an existing directory is success";
}

TEST_F(ConfigTest, WritingIntoADirectoryOpenToOthersRestrictsItFirst) {
  struct Case {
    unsigned mode;
    // True where the mode grants group or others anything at all: 0711 and 0701 give them search
    // permission alone and still count as open.
    bool tightened;
  } cases[] = {{0777, true}, {0755, true}, {0711, true}, {0701, true}, {0770, true}, {0700, false}, {0500, false}};
  int n = 0;
  for (const auto& tc : cases) {
    fs::remove_all(dir());
    fs::create_directory(dir());
    // Of the modes listed, the added owner write bit changes just 0500, which becomes 0700. The
    // expected mode and notice below apply the same bit for that reason.
    ASSERT_EQ(::chmod(dir().c_str(), tc.mode | 0200), 0);  // writable for the test
    std::string notice;
    auto f = NewNamedConfigurationFile("c" + std::to_string(n++), "https://api.example", "t", false, env_, &notice);
    ASSERT_TRUE(f.ok()) << f.error().message();
    if (tc.tightened) {
      EXPECT_EQ(Mode(dir()), 0700u) << std::oct << tc.mode;
      char shown[8];
      // Four octal digits with a leading zero, so 0755 appears as "0755". The buffer has room to
      // spare for the digits and the terminator.
      std::snprintf(shown, sizeof shown, "%04o", (tc.mode | 0200) & 07777);
      EXPECT_EQ(notice, "configuration directory " + dir().string() + " was open to others (mode " + shown +
                            "); restricted it to 0700");
    } else {
      EXPECT_EQ(Mode(dir()), (tc.mode | 0200) & 07777) << std::oct << tc.mode;
      EXPECT_EQ(notice, "") << std::oct << tc.mode;
    }
  }
  // Without a place for the notice the directory is restricted all the same.
  ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);
  // The directory left by the last loop round still holds c6.cfg, so a name not used there is
  // needed for a write without force to succeed.
  ASSERT_TRUE(NewNamedConfigurationFile("quiet", "https://api.example", "t", false, env_).ok());
  EXPECT_EQ(Mode(dir()), 0700u);
}

TEST_F(ConfigTest, NamedOperationsFailWhileTheDirectoryIsMissing) {
  EXPECT_FALSE(GetNamedConfigurationPath("lab", env_).ok());
  EXPECT_FALSE(NewNamedConfigurationFile("lab", "https://x", "t", false, env_).ok());
  EXPECT_FALSE(OpenNamedConfigurationFile("lab", env_).ok());
  // A failed write must not create the directory as a side effect; that is left to
  // CreateConfigurationDirectory.
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(ConfigTest, HomeWithoutWriteAccessGivesAClearError) {
  // A home below a regular file cannot hold a directory, whoever runs the test.
  Spit(home_ / "plain", "x");
  // From here on dir() no longer matches what the code sees, because it is built from home_ and
  // not from HOME. The expected path is therefore spelled out.
  env_.SetEnv("HOME", (home_ / "plain").string());
  base::Error err = CreateConfigurationDirectory(env_);
  ASSERT_TRUE(err);
  EXPECT_NE(err.message().find((home_ / "plain" / ".cartavo").string()), std::string::npos)
      << err.message();

  // Root is not held back by permission bits, so the mkdir would succeed and the case would prove
  // nothing.
  if (::geteuid() != 0) {
    fs::create_directory(home_ / "ro");
    // Without further options fs::permissions replaces the mode, which leaves exactly 0500: the
    // directory can be read and entered, but nothing can be created in it.
    fs::permissions(home_ / "ro", fs::perms::owner_read | fs::perms::owner_exec);
    env_.SetEnv("HOME", (home_ / "ro").string());
    err = CreateConfigurationDirectory(env_);
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find("mkdir"), std::string::npos) << err.message();
  }
}

TEST_F(ConfigTest, NewFileIsOwnerOnlyHoldsTheTwoKeysAlignedAndReadsBack) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  mode_t old = ::umask(0);
  auto f = NewNamedConfigurationFile("team", "https://api.example", "secret-token", false, env_);
  ::umask(old);
  ASSERT_TRUE(f.ok()) << f.error().message();
  EXPECT_EQ(f->Name, "team");
  EXPECT_EQ(f->Path, (dir() / "team.cfg").string());
  EXPECT_EQ(Mode(dir() / "team.cfg"), 0600u);
  // Keys are padded to the longest one: "accessToken" has 11 characters and "apiServer" 9, so the
  // latter gets two extra spaces before " = ". A blank line ends the section.
  EXPECT_EQ(Slurp(dir() / "team.cfg"),
            "apiServer   = https://api.example\naccessToken = secret-token\n\n");

  // Opened with the suffix although it was written without: both spellings lead to the same file,
  // and Name comes back without the suffix.
  auto opened = OpenNamedConfigurationFile("team.cfg", env_);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  EXPECT_EQ(opened->Name, "team");
  // The pair holds the server first and the token second.
  auto creds = opened->Credentials();
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->first, "https://api.example");
  EXPECT_EQ(creds->second, "secret-token");
}

TEST_F(ConfigTest, ExistingFileIsReplacedOnlyWithForce) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  const fs::path path = dir() / "default.cfg";
  Spit(path, "apiServer = old\naccessToken = old-token\n");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);

  // The empty name and "default" below address the same default.cfg, so the refusal and the forced
  // replacement act on one file.
  auto refused = NewNamedConfigurationFile("", "https://new", "new-token", false, env_);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            "path \"" + path.string() + "\" exists. use force to overwrite its contents");
  // The old text has unaligned keys, so even a rewrite with the same values would show up here.
  EXPECT_EQ(Slurp(path), "apiServer = old\naccessToken = old-token\n");

  auto replaced = NewNamedConfigurationFile("default", "https://new", "new-token", true, env_);
  ASSERT_TRUE(replaced.ok()) << replaced.error().message();
  EXPECT_EQ(Slurp(path), "apiServer   = https://new\naccessToken = new-token\n\n");
  EXPECT_EQ(Mode(path), 0600u) << "the replaced token must not keep the old, wider mode";
  EXPECT_EQ(Listing(), std::vector<std::string>{"default.cfg"}) << "no temporary file is left";
}

TEST_F(ConfigTest, RefusedValuesLeaveNoFileAndKeepTheOldOne) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  // A line feed inside the token would start a line of its own in the file and be read back as a
  // second accessToken key.
  EXPECT_FALSE(NewNamedConfigurationFile("a", "https://x", "tok\naccessToken = evil", false, env_).ok());
  EXPECT_TRUE(Listing().empty());
  Spit(dir() / "b.cfg", "apiServer = s\naccessToken = t\n");
  // A carriage return is refused too. With force given, the check has to come before the old file
  // is touched, or its contents would be lost to a write that then fails.
  EXPECT_FALSE(NewNamedConfigurationFile("b", "https://x\r", "tok", true, env_).ok());
  EXPECT_EQ(Slurp(dir() / "b.cfg"), "apiServer = s\naccessToken = t\n");
}

TEST_F(ConfigTest, DirectoryAtThePathIsRefused) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  fs::create_directory(dir() / "x.cfg");
  // Force allows replacing a file, not a directory, so this fails even with it set.
  auto f = NewNamedConfigurationFile("x", "https://s", "t", true, env_);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message(), "cannot write to file: is a directory");
}

TEST_F(ConfigTest, NamesThatLeaveTheDirectoryAreRefused) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  for (const char* name : {"../evil", "..", ".", "a/b", "/etc/passwd", "a\\b"}) {
    EXPECT_FALSE(GetNamedConfigurationPath(name, env_).ok()) << name;
    auto f = NewNamedConfigurationFile(name, "https://s", "t", true, env_);
    ASSERT_FALSE(f.ok()) << name;
    EXPECT_NE(f.error().message().find("invalid configuration name"), std::string::npos);
    EXPECT_FALSE(OpenNamedConfigurationFile(name, env_).ok()) << name;
    // This call returns an error and not a result, so true means refused here, while the calls
    // above report refusal through ok() being false.
    EXPECT_TRUE(RemoveNamedConfigurationFile(name, env_)) << name;
  }
  EXPECT_TRUE(Listing().empty());
  // With the suffix added, "../evil" would resolve to this path, one level above the configuration
  // directory.
  EXPECT_FALSE(fs::exists(home_ / "evil.cfg"));
}

TEST_F(ConfigTest, ReadingFailuresAreWrapped) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  auto missing = OpenNamedConfigurationFile("none", env_);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "could not parse config file: open " +
                                           (dir() / "none.cfg").string() +
                                           ": No such file or directory");

  Spit(dir() / "bad.cfg", "apiServer = s\nnot a pair\n");
  auto bad = OpenNamedConfigurationFile("bad", env_);
  ASSERT_FALSE(bad.ok());
  // Lines are counted from 1: the first line is a valid pair and the second has no equals sign.
  EXPECT_EQ(bad.error().message(), "could not parse config file: line 2: expected \"key = value\"");

  if (::geteuid() != 0) {
    Spit(dir() / "locked.cfg", "apiServer = s\naccessToken = t\n");
    fs::permissions(dir() / "locked.cfg", fs::perms::none);
    auto locked = OpenNamedConfigurationFile("locked", env_);
    ASSERT_FALSE(locked.ok());
    // rfind with start position 0 can match only at the beginning, which makes this a prefix test.
    // The system's own wording after it is left open.
    EXPECT_EQ(locked.error().message().rfind("could not parse config file: ", 0), 0u);
  }
}

TEST_F(ConfigTest, OnlyRegularFilesOfASaneSizeAreRead) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  const std::string valid = "apiServer = https://api.example\naccessToken = t\n";
  ASSERT_EQ(::mkfifo((dir() / "pipe.cfg").c_str(), 0600), 0);
  // Reading /dev/zero never reaches an end, so the kind of file has to be settled before its
  // contents are read. The link is followed: the refusal speaks of the device behind it.
  fs::create_symlink("/dev/zero", dir() / "zero.cfg");
  {
    // The inner scope closes the stream, which flushes the data before anything looks at the size.
    std::ofstream huge(dir() / "huge.cfg", std::ios::binary);
    huge << valid << std::string(kMaxConfigurationFileSize, '#') << "\n";
  }
  {
    // At the limit exactly it is still a configuration.
    std::ofstream full(dir() / "full.cfg", std::ios::binary);
    // The two valid lines take 48 bytes, and the '#' and the final line feed one each. The filler
    // is the limit minus 50, which brings the file to the limit exactly.
    full << valid << '#' << std::string(kMaxConfigurationFileSize - valid.size() - 2, 'x') << "\n";
  }
  ASSERT_EQ(fs::file_size(dir() / "full.cfg"), kMaxConfigurationFileSize);

  struct Case {
    const char* name;
    std::string want;
  } cases[] = {
      {"pipe", "refusing to read " + (dir() / "pipe.cfg").string() + ": it is a named pipe, not a regular file"},
      {"zero", "refusing to read " + (dir() / "zero.cfg").string() + ": it is a character device, not a regular file"},
      {"huge", "refusing to read " + (dir() / "huge.cfg").string() + ": it holds " +
                   std::to_string(valid.size() + kMaxConfigurationFileSize + 1) +
                   " bytes, more than a configuration file may (1 MiB)"},
  };
  for (const auto& tc : cases) {
    // Read on a thread of its own: a read that blocks on the pipe is
    // released by a writer that comes and goes, and fails the case.
    auto opened = std::async(std::launch::async, [&] { return OpenNamedConfigurationFile(tc.name, env_); });
    // Running out of time does not stop the thread, and get() below would wait for it forever, so
    // the reader has to be released first.
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << tc.name << ": the read blocked";
      // Opening a pipe for writing with O_NONBLOCK fails at once when nobody reads, so this cannot
      // block in turn. If a reader is waiting, the open lets it through and the close gives it end
      // of file.
      int w = ::open((dir() / "pipe.cfg").c_str(), O_WRONLY | O_NONBLOCK);
      if (w >= 0) ::close(w);
    }
    auto f = opened.get();
    ASSERT_FALSE(f.ok()) << tc.name;
    EXPECT_EQ(f.error().message(), "could not parse config file: " + tc.want) << tc.name;
    // The wrapping adds a prefix to the message but keeps the type, so callers can tell a refusal
    // from a parse failure without comparing text.
    EXPECT_NE(f.error().As<RefusedConfiguration>(), nullptr) << tc.name;
  }
  auto full = OpenNamedConfigurationFile("full", env_);
  ASSERT_TRUE(full.ok()) << full.error().message();
  EXPECT_EQ(full->Section.Value("accessToken"), "t");
}

TEST_F(ConfigTest, ADirectoryReachedThroughALinkIsNeverRestricted) {
  // The link's target may be anyone's folder: a shared one is refused and
  // keeps its mode, an owner-only one is used as it is.
  fs::create_directory(home_ / "shared");
  ASSERT_EQ(::chmod((home_ / "shared").c_str(), 01777), 0);
  fs::create_symlink(home_ / "shared", dir());
  // A link to an existing directory counts as an existing directory here. The refusal comes later,
  // from the link check and from the write.
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  const std::string want = "configuration directory " + dir().string() + " is a link to " +
                           fs::canonical(home_ / "shared").string() +
                           ", which is open to others (mode 1777); refusing to write a token there";
  base::Error checked = CheckConfigurationDirectoryLink(env_);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked.message(), want);
  std::string notice;
  auto f = NewNamedConfigurationFile("", "https://api.example", "t", false, env_, &notice);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message(), want);
  EXPECT_NE(f.error().As<RefusedConfiguration>(), nullptr);
  // The notice reports a restriction that was carried out; a refusal changes nothing and leaves it
  // empty.
  EXPECT_EQ(notice, "");
  EXPECT_EQ(Mode(home_ / "shared"), 01777u);
  EXPECT_TRUE(fs::is_empty(home_ / "shared"));

  // Removes the link and not the folder behind it, which frees the path for a second link.
  fs::remove(dir());
  fs::create_directory(home_ / "mine");
  ASSERT_EQ(::chmod((home_ / "mine").c_str(), 0700), 0);
  fs::create_symlink(home_ / "mine", dir());
  EXPECT_FALSE(CheckConfigurationDirectoryLink(env_));
  ASSERT_TRUE(NewNamedConfigurationFile("", "https://api.example", "t", false, env_, &notice).ok());
  EXPECT_EQ(notice, "");
  EXPECT_EQ(Mode(home_ / "mine"), 0700u);
  EXPECT_TRUE(fs::exists(home_ / "mine" / "default.cfg"));
  EXPECT_TRUE(fs::is_symlink(dir()));
}

TEST_F(ConfigTest, MissingKeysAreReportedTokenFirst) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "missing 'accessToken' from DEFAULT section"},
      {"apiServer = s\n", "missing 'accessToken' from DEFAULT section"},
      {"accessToken = t\n", "missing 'apiServer' from DEFAULT section"},
      {"[other]\napiServer = s\naccessToken = t\n", "missing 'accessToken' from DEFAULT section"},
  };
  for (const auto& c : cases) {
    Spit(dir() / "k.cfg", c.text);
    auto f = OpenNamedConfigurationFile("k", env_);
    // Opening succeeds with keys missing; it is Credentials() that insists on them. Keys before
    // any section header belong to DEFAULT, so the pair under [other] is not found.
    ASSERT_TRUE(f.ok()) << f.error().message();
    auto creds = f->Credentials();
    ASSERT_FALSE(creds.ok()) << c.text;
    EXPECT_EQ(creds.error().message(), c.message);
  }
}

TEST_F(ConfigTest, RemoveNamedConfigurationFile) {
  ASSERT_FALSE(CreateConfigurationDirectory(env_));
  base::Error err = RemoveNamedConfigurationFile("gone", env_);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "configuration file does not exist");
  // The file holds neither of the two expected keys, and removal does not ask for them.
  Spit(dir() / "here.cfg", "x = y\n");
  EXPECT_FALSE(RemoveNamedConfigurationFile("here", env_));
  EXPECT_FALSE(fs::exists(dir() / "here.cfg"));
}

TEST(QuoteTest, EscapesLikeAQuotedString) {
  // Quotes and backslashes gain a backslash, the line feed becomes \n, and the control byte 1 is
  // written as \x01 with two hex digits.
  EXPECT_EQ(Quote("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\x01\"");
}

}  // namespace
}  // namespace cav::cartavokit
