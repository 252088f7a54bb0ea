// Whole writes through interrupts, short writes and failures, and errno as
// text.
#include "base/os.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/wait.h"

namespace cav::base {
namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

void Ignore(int) {}

TEST(OsTest, AWriteInterruptedOnItsWayDeliversEveryByteInOrder) {
  // A handler without SA_RESTART: a write blocked on a full pipe ends early,
  // short or with EINTR, every time the signal comes.
  struct sigaction sa {}, old {};
  sa.sa_handler = Ignore;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = Pattern(4 << 20);
  std::atomic<pid_t> writerTid{0};
  int result = -1;
  pthread_t writerHandle{};
  std::thread writer([&] {
    writerHandle = ::pthread_self();
    writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
    result = WriteAll(fds[1], data);
    ::close(fds[1]);  // the reader's end of file
  });
  ASSERT_TRUE(testing::WaitUntil("the writer to start", [&] { return writerTid.load() != 0; }));
  std::string got;
  char buf[65536];
  for (int signals = 0;;) {
    // Interrupt the writer while it waits on the full pipe, ten times.
    if (signals < 10 && testing::ThreadState(writerTid) == 'S') {
      ::pthread_kill(writerHandle, SIGUSR1);
      ++signals;
    }
    ssize_t n = ::read(fds[0], buf, signals < 10 ? 4096 : sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  writer.join();
  ::sigaction(SIGUSR1, &old, nullptr);
  ::close(fds[0]);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
}

TEST(OsTest, AFailedWriteGivesItsErrno) {
  int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  EXPECT_EQ(WriteAll(full, "x"), ENOSPC);
  ::close(full);
  // A closed pipe, its signal ignored here.
  struct sigaction sa {}, old {};
  sa.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGPIPE, &sa, &old), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  EXPECT_EQ(WriteAll(fds[1], "x"), EPIPE);
  ::close(fds[1]);
  ::sigaction(SIGPIPE, &old, nullptr);
  // A pipe that never blocks takes what fits and says how much.
  ASSERT_EQ(::pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  const int capacity = ::fcntl(fds[1], F_GETPIPE_SZ);
  size_t written = 0;
  EXPECT_EQ(WriteAll(fds[1], Pattern(static_cast<size_t>(capacity) * 2), &written), EAGAIN);
  EXPECT_EQ(written, static_cast<size_t>(capacity));
  ::close(fds[0]);
  ::close(fds[1]);
  EXPECT_EQ(WriteAll(-1, "x"), EBADF);
  EXPECT_EQ(WriteAll(-1, ""), 0);  // nothing to write: no call
}

TEST(OsTest, PwriteAllWritesAtItsOffset) {
  const std::string path = ::testing::TempDir() + "/os_test_pwrite";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WriteAll(fd, "0123456789"), 0);
  ASSERT_EQ(PwriteAll(fd, "abc", 4), 0);
  ASSERT_EQ(PwriteAll(fd, "Z", 12), 0);
  ::close(fd);
  std::ifstream in(path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, std::string("0123abc789\0\0Z", 13));
  std::filesystem::remove(path);
}

TEST(OsTest, ErrnoTexts) {
  EXPECT_EQ(ErrnoText(ENOENT), "No such file or directory");
  EXPECT_EQ(OsErrorText("open", "/x/y", EACCES), "open /x/y: Permission denied");
}

}  // namespace
}  // namespace cav::base
