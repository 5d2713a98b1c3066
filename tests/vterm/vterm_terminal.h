// A caller's terminal for the tests, on libvterm: what it is sent goes on its 80x25 screen,
// what it answers (cursor-position reports) is handed back for the line.
#pragma once

#include <vterm.h>

#include <string>
#include <string_view>

namespace testing_support {

class VtermTerminal {
 public:
  static constexpr int kRows = 25;
  static constexpr int kColumns = 80;
  enum class Mode { kUtf8, kSingleByte };

  explicit VtermTerminal(Mode mode = Mode::kUtf8) : vt_(vterm_new(kRows, kColumns)) {
    vterm_set_utf8(vt_, mode == Mode::kUtf8 ? 1 : 0);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
    vterm_output_set_callback(
        vt_,
        [](const char* bytes, size_t length, void* answers) {
          static_cast<std::string*>(answers)->append(bytes, length);
        },
        &answers_);
  }
  ~VtermTerminal() { vterm_free(vt_); }
  VtermTerminal(const VtermTerminal&) = delete;
  VtermTerminal& operator=(const VtermTerminal&) = delete;

  // Puts the bytes on the screen; gives what the terminal answered to them.
  std::string Feed(std::string_view bytes) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    std::string answers;
    answers.swap(answers_);
    return answers;
  }
  // 1-based, as the door counts.
  char32_t At(int row, int column) const {
    const VTermScreenCell cell = Cell(row, column);
    return cell.chars[0] == 0 ? U' ' : cell.chars[0];
  }
  std::u32string Row(int row, int first = 1, int last = kColumns) const {
    std::u32string text;
    for (int column = first; column <= last; ++column) text += At(row, column);
    return text;
  }
  bool BackgroundIsGrey(int row, int column) const {
    VTermScreenCell cell = Cell(row, column);
    vterm_screen_convert_color_to_rgb(screen_, &cell.bg);
    return cell.bg.rgb.red > 0 && cell.bg.rgb.red == cell.bg.rgb.green &&
           cell.bg.rgb.green == cell.bg.rgb.blue;
  }

 private:
  VTermScreenCell Cell(int row, int column) const {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
  }

  VTerm* vt_;
  VTermScreen* screen_;
  std::string answers_;
};

}  // namespace testing_support
