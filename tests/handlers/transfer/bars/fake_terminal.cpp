/*
 * Interprets terminal output on a grid of cells, so that a test can read back what a person would
 * see. Write and Print both end in Play, which splits the bytes into controls, escape sequences
 * and characters and passes them to Control, LineFeed and Put; these move the cursor and change
 * the cells. The private helpers take no lock: their callers must hold mu_, which is not
 * recursive. Input that cannot be interpreted goes to unknown_ and does not stop the playing.
 */
#include "handlers/transfer/bars/fake_terminal.h"

#include <algorithm>
#include <cctype>

#include "base/utf8.h"

namespace cav::handlers::transfer::testing {

FakeTerminal::FakeTerminal(int columns, int rows)
    : columns_(columns), rows_(rows), grid_(rows, std::vector<std::string>(columns, " ")) {}

BarTerminal::Size FakeTerminal::WindowSize() {
  std::lock_guard lock(mu_);
  ++sizeQueries_;
  return {columns_, rows_};
}

// A line feed alone keeps the column, so each one gets a carriage return before it. This path goes
// around Write: Hold and HangUp do not limit it, and it is not counted.
void FakeTerminal::Print(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  std::lock_guard lock(mu_);
  Play(out);
}

base::Error FakeTerminal::Capture(Sink sink) {
  std::lock_guard lock(mu_);
  sink_ = std::move(sink);
  return base::Error();
}

void FakeTerminal::Release() {
  std::function<void()> before, after;
  {
    std::lock_guard lock(mu_);
    before = beforeRelease_;
    after = afterRelease_;
  }
  // The hooks may write on this terminal: they run without the lock.
  if (before) before();
  {
    std::lock_guard lock(mu_);
    sink_ = nullptr;
  }
  if (after) after();
}

void FakeTerminal::OnRelease(std::function<void()> before, std::function<void()> after) {
  std::lock_guard lock(mu_);
  beforeRelease_ = std::move(before);
  afterRelease_ = std::move(after);
}

void FakeTerminal::Output(std::string_view text) {
  // Calls a copy, so a Release meanwhile cannot destroy the sink while it runs.
  Sink sink;
  {
    std::lock_guard lock(mu_);
    sink = sink_;
  }
  // The sink draws on this terminal: it runs without the lock.
  if (sink) {
    sink(text);
  } else {
    Print(text);
  }
}

void FakeTerminal::MarkOrigin() {
  std::lock_guard lock(mu_);
  // Scrolling lowers origin_ with the text, so it turns negative once that line is in the history.
  origin_ = row_;
}

void FakeTerminal::Resize(int columns, int rows) {
  std::lock_guard lock(mu_);
  // Rows leave from the top when the screen gets shorter, as the cursor's row stays.
  while (rows_ > rows && row_ > 0) {
    scrollback_.push_back(RowText(grid_.front()));
    grid_.erase(grid_.begin());
    --rows_;
    --row_;
    --origin_;
  }
  // If the cursor reached row 0 first, rows are cut from the bottom and not kept: from 24 rows to
  // 10 with the cursor on row 3, three go to the history and the lowest 11 of the remaining 21 are
  // dropped.
  grid_.resize(rows, std::vector<std::string>(columns_, " "));
  for (auto& r : grid_) r.resize(columns, " ");
  columns_ = columns;
  rows_ = rows;
  row_ = std::min(row_, rows_ - 1);
  column_ = std::min(column_, columns_ - 1);
}

void FakeTerminal::LineFeed() {
  if (row_ + 1 < rows_) {
    ++row_;
    return;
  }
  scrollback_.push_back(RowText(grid_.front()));
  grid_.erase(grid_.begin());
  grid_.push_back(std::vector<std::string>(columns_, " "));
  --origin_;
}

void FakeTerminal::Put(std::string cell, int width) {
  if (width == 0) {  // a combining mark joins the cell before it
    if (column_ > 0) grid_[row_][column_ - 1] += cell;
    return;
  }
  // The wrap waits for the next character: in 80 columns, one put in column 79 leaves column_ at
  // 80 and wraps nothing. A wide one at column 79 wraps at once, as 79 + 2 exceeds 80.
  if (column_ + width > columns_) {
    wrapped_ = true;
    column_ = 0;
    LineFeed();
  }
  grid_[row_][column_] = std::move(cell);
  // Empty cells keep the columns aligned while RowText still yields the character once.
  for (int i = 1; i < width; ++i) grid_[row_][column_ + i] = "";
  column_ += width;
}

// Takes at most one decimal number; a sign such as '?' or ';' makes the whole sequence unknown.
void FakeTerminal::Control(std::string_view params, char final) {
  int n = 0;
  bool given = false;
  for (char c : params) {
    if (c < '0' || c > '9') {
      unknown_.push_back("\\e[" + std::string(params) + final);
      return;
    }
    n = n * 10 + (c - '0');
    given = true;
  }
  // After a full row column_ is one past the end; erasures then start at the last cell.
  int col = std::min(column_, columns_ - 1);
  switch (final) {
    case 'A': {
      int up = given ? std::max(n, 1) : 1;
      // Tested before the row is clamped to the screen, since a move stopped at the top would
      // otherwise go unnoticed.
      if (row_ - up < origin_) movedAboveOrigin_ = true;
      row_ = std::max(0, row_ - up);
      column_ = col;
      return;
    }
    case 'B':
      row_ = std::min(rows_ - 1, row_ + (given ? std::max(n, 1) : 1));
      column_ = col;
      return;
    case 'K':
      if (n == 2) {
        std::fill(grid_[row_].begin(), grid_[row_].end(), " ");
      } else if (n == 0) {
        std::fill(grid_[row_].begin() + col, grid_[row_].end(), " ");
      } else {
        // Leaves the switch, to be recorded as unknown below.
        break;
      }
      return;
    case 'J':
      if (n != 0) break;
      if (row_ == 0 && column_ == 0) {
        // A clear of the whole screen, which keeps what it clears in the
        // history, as a common multiplexer does by default.
        ++clearsToHistory_;
        // Blank rows at the bottom are left out: text on the top 5 of 24 rows adds 5 lines.
        int used = rows_;
        while (used > 0 && RowText(grid_[used - 1]).empty()) --used;
        for (int r = 0; r < used; ++r) scrollback_.push_back(RowText(grid_[r]));
      }
      std::fill(grid_[row_].begin() + col, grid_[row_].end(), " ");
      for (int r = row_ + 1; r < rows_; ++r) std::fill(grid_[r].begin(), grid_[r].end(), " ");
      return;
    default:
      break;
  }
  unknown_.push_back("\\e[" + std::string(params) + final);
}

BarTerminal::Wrote FakeTerminal::Write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  ++writes_;
  if (hungUp_) {
    ++refused_;
    return Wrote::kGone;
  }
  // After Hold(10), a write of 8 bytes is taken whole, the next of 5 gives 2 and kPart, and a
  // third gives kNone.
  if (bytes.size() <= room_) {
    if (room_ != std::string::npos) room_ -= bytes.size();
    Play(bytes);
    return Wrote::kAll;
  }
  ++refused_;
  const size_t taken = room_;
  room_ = 0;
  Play(bytes.substr(0, taken));
  return taken == 0 ? Wrote::kNone : Wrote::kPart;
}

void FakeTerminal::Hold(size_t room) {
  std::lock_guard lock(mu_);
  room_ = room;
}

void FakeTerminal::HangUp() {
  std::lock_guard lock(mu_);
  hungUp_ = true;
}

int FakeTerminal::refused() const {
  std::lock_guard lock(mu_);
  return refused_;
}

void FakeTerminal::Play(std::string_view bytes) {
  std::string data = pending_ + std::string(bytes);
  pending_.clear();
  std::string_view s = data;
  while (!s.empty()) {
    unsigned char c = static_cast<unsigned char>(s.front());
    if (c == '\x1b') {
      // An unfinished sequence stays at the front of s and is kept in pending_, so a write may end
      // anywhere within one.
      if (s.size() < 2) break;
      if (s[1] != '[') {
        unknown_.push_back("\\e" + std::string(1, s[1]));
        s.remove_prefix(2);
        continue;
      }
      size_t end = 2;
      while (end < s.size() && !std::isalpha(static_cast<unsigned char>(s[end]))) ++end;
      if (end == s.size()) break;
      Control(s.substr(2, end - 2), s[end]);
      s.remove_prefix(end + 1);
      continue;
    }
    if (c == '\r') {
      column_ = 0;
      s.remove_prefix(1);
      continue;
    }
    if (c == '\n') {
      // Ends a waiting wrap, so a line feed after a full row moves down one row, not two.
      column_ = std::min(column_, columns_ - 1);
      LineFeed();
      s.remove_prefix(1);
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      unknown_.push_back("control " + std::to_string(c));
      s.remove_prefix(1);
      continue;
    }
    auto [r, len] = base::utf8::Decode(s);
    // A UTF-8 character has at most 4 bytes, so with 4 or more at hand an error is no cut and is
    // put as it is.
    if (r == base::utf8::kError && s.size() < 4 && c >= 0xc0) break;  // continues in the next write
    Put(std::string(s.substr(0, len)), static_cast<int>(base::utf8::DisplayWidth(s.substr(0, len))));
    s.remove_prefix(len);
  }
  pending_ = std::string(s);
}

std::string FakeTerminal::RowText(const std::vector<std::string>& row) const {
  std::string out;
  for (const auto& cell : row) out += cell;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> FakeTerminal::Screen() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& r : grid_) out.push_back(RowText(r));
  return out;
}

std::vector<std::string> FakeTerminal::Scrollback() const {
  std::lock_guard lock(mu_);
  return scrollback_;
}

std::vector<std::string> FakeTerminal::AllLines() const {
  // Scrollback and Screen each lock for themselves, so no lock may be held here.
  std::vector<std::string> out = Scrollback();
  for (auto& line : Screen()) out.push_back(std::move(line));
  return out;
}

bool FakeTerminal::movedAboveOrigin() const {
  std::lock_guard lock(mu_);
  return movedAboveOrigin_;
}

bool FakeTerminal::wrapped() const {
  std::lock_guard lock(mu_);
  return wrapped_;
}

std::vector<std::string> FakeTerminal::unknown() const {
  std::lock_guard lock(mu_);
  return unknown_;
}

int FakeTerminal::sizeQueries() const {
  std::lock_guard lock(mu_);
  return sizeQueries_;
}

int FakeTerminal::clearsToHistory() const {
  std::lock_guard lock(mu_);
  return clearsToHistory_;
}

int FakeTerminal::writes() const {
  std::lock_guard lock(mu_);
  return writes_;
}

}  // namespace cav::handlers::transfer::testing
