// A terminal of fixed size for display tests: it interprets what the bar
// display writes (carriage return, line feed, cursor up and down, line and
// screen erasure, UTF-8 text with wide characters) on a grid of cells, keeps
// what scrolls off the top, and notes the moves a display must never make.
// An erase of all below from the top-left cell keeps the screen in the
// history before clearing it, as a common multiplexer does by default. The
// program's own output (Output) goes to a display's capture while there is
// one, as the process's standard output and error do.
//
// Threads: Write may come from the display's thread while a test reads;
// one mutex guards everything.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "handlers/transfer/pool_bars.h"

namespace cav::handlers::transfer::testing {

class FakeTerminal : public BarTerminal {
 public:
  FakeTerminal(int columns, int rows);

  Size WindowSize() override;
  // Plays bytes on the screen, as far as the terminal takes them.
  Wrote Write(std::string_view bytes) override;
  base::Error Capture(Sink sink) override;
  void Release() override;

  // Release runs before while the capture still holds, and after once it
  // ended (what is written then goes to the screen).
  void OnRelease(std::function<void()> before, std::function<void()> after);

  // Writes text as earlier output of the program ("\n" ends a line).
  void Print(std::string_view text);
  // Writes text as the program's output now: to the capture while there is
  // one, else to the screen as Print does.
  void Output(std::string_view text);
  // The row the cursor is on becomes the display's first line.
  void MarkOrigin();
  // A new size; rows keep their cells up to the new width (no reflow).
  void Resize(int columns, int rows);
  // From now on the terminal takes at most room more bytes of what Write is
  // given, as a full terminal that nobody reads: the rest is refused.
  // Unlimited again with npos.
  void Hold(size_t room);
  // From now on Write fails, as on a terminal that hung up.
  void HangUp();

  // The screen's rows, blanks at their ends removed.
  std::vector<std::string> Screen() const;
  // Lines scrolled off the top, oldest first.
  std::vector<std::string> Scrollback() const;
  // Scrollback and screen, as one would read them scrolling up.
  std::vector<std::string> AllLines() const;
  // The cursor was moved above the display's first line.
  bool movedAboveOrigin() const;
  // A line ran past the last column and wrapped.
  bool wrapped() const;
  // Escape sequences the terminal does not know.
  std::vector<std::string> unknown() const;
  // Erases of all below issued from the top-left cell.
  int clearsToHistory() const;
  int sizeQueries() const;
  int writes() const;
  // Writes refused whole or in part, or made after the hangup.
  int refused() const;

 private:
  void Play(std::string_view bytes);
  void LineFeed();
  void Put(std::string cell, int width);
  void Control(std::string_view params, char final);
  std::string RowText(const std::vector<std::string>& row) const;

  mutable std::mutex mu_;
  int columns_, rows_;
  std::vector<std::vector<std::string>> grid_;  // "" continues a wide character
  std::vector<std::string> scrollback_;
  int row_ = 0, column_ = 0;  // column_ == columns_: the next character wraps
  int origin_ = 0;
  bool movedAboveOrigin_ = false;
  bool wrapped_ = false;
  std::vector<std::string> unknown_;
  std::string pending_;  // an incomplete escape or UTF-8 sequence
  int clearsToHistory_ = 0;
  int sizeQueries_ = 0;
  int writes_ = 0;
  size_t room_ = std::string::npos;  // bytes Write takes yet
  bool hungUp_ = false;
  int refused_ = 0;
  Sink sink_;
  std::function<void()> beforeRelease_, afterRelease_;
};

}  // namespace cav::handlers::transfer::testing
