// Real terminals under a virtual X server: kitty (key releases through its keyboard protocol)
// and xterm as Debian ships it (default resources: Alt gives eight-bit meta unless the station
// asks for ESC-prefixed meta). Keys come from xdotool as a keyboard's would; the screen is read
// back through the station's own text dump, never from pixels.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "private_x_display.h"
#include "station/prompt/e2e_tmux.h"

namespace quillbox::station::e2e {
namespace {

bool installed(const std::string& tool) { return run_command("command -v " + tool + " >/dev/null").status == 0; }

// A process of its own, ended (and waited for) with the object.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& environment) {
    pid_ = fork();
    if (pid_ == 0) {
      setsid();
      unsetenv("XAUTHORITY");  // no cookie: the private server takes any local client
      for (const auto& e : environment) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> argv;
      for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      const std::string log = "/dev/null";
      freopen(log.c_str(), "w", stdout);
      freopen(log.c_str(), "w", stderr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

 private:
  pid_t pid_ = -1;
};

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

class X11Station : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool"})
      if (!installed(tool)) GTEST_SKIP() << tool << " is not installed";
    x_ = std::make_unique<test::PrivateXDisplay>("1280x800x24", scratch_.path / "xvfb.log");
    fs::create_directories(scratch_.path / "shared");
  }

  // The terminal `args` (its own options, then the station's command after them) with the dump on.
  void start_terminal(std::vector<std::string> args, const std::string& user) {
    const std::vector<std::string> station = {QUILLBOX_BINARY, "station", "--home", (scratch_.path / "home").string(),
                                              "--user", user, "--shared", (scratch_.path / "shared").string(),
                                              "--clock", "1991-03-15 09:30:00"};
    args.insert(args.end(), station.begin(), station.end());
    terminal_ = std::make_unique<Child>(
        args, std::vector<std::string>{"DISPLAY=" + x_->name(), "QUILLBOX_SCREEN_DUMP=" + dump().string(),
                                       "LIBGL_ALWAYS_SOFTWARE=1"});
  }
  fs::path dump() const { return scratch_.path / "screen.txt"; }
  std::string screen() const { return read_text(dump()); }

  // xdotool on this display, bounded should a window never come.
  CommandResult xdotool(const std::string& words) {
    return run_command("DISPLAY=" + x_->name() + " timeout 60 xdotool " + words);
  }
  // The terminal's window takes the keyboard focus.
  void focus(const std::string& window_class) {
    const CommandResult found = xdotool("search --sync --class " + window_class);
    ASSERT_EQ(found.status, 0) << found.output;
    const std::string window = found.output.substr(0, found.output.find('\n'));
    ASSERT_EQ(xdotool("windowfocus --sync " + window).status, 0);
  }

  bool shows(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return wait_until([&] { return screen().find(text) != std::string::npos; }, limit);
  }
  // QX resident: its banner drawn and the prompt back under it (a dump line is 80 columns wide).
  bool at_prompt() const {
    std::istringstream lines(screen());
    std::string line;
    bool banner = false;
    while (std::getline(lines, line)) {
      banner = banner || line.find("Activate by pressing") != std::string::npos;
      if (banner && line.rfind("C:\\>", 0) == 0 && line.find_first_not_of(' ', 4) == std::string::npos) return true;
    }
    return false;
  }
  // The hot key is watched from the tick after QX went resident, so it is pressed only at the
  // prompt; once the pop-up has begun to draw, the form is given the full limit. A key the X
  // server lost is pressed again.
  void press_hot_key_until_the_form_shows(const std::string& keys) {
    const std::string form = "Esc to QUIT           F10 to SEND MESSAGE";
    ASSERT_TRUE(wait_until([&] { return at_prompt(); }, std::chrono::seconds(30))) << screen();
    const std::string before = screen();
    for (int attempt = 0; attempt < 3; ++attempt) {
      ASSERT_EQ(xdotool(keys).status, 0);
      if (shows(form, std::chrono::seconds(5))) return;
      if (screen() != before && shows(form)) return;
    }
    FAIL() << "no form after the hot key\n" << screen();
  }

  ScratchDirectory scratch_;
  std::unique_ptr<test::PrivateXDisplay> x_;
  std::unique_ptr<Child> terminal_;
};

TEST_F(X11Station, KittyBothShiftsHotKeyWithRealKeyReleases) {
  if (!installed("kitty")) GTEST_SKIP() << "kitty is not installed";
  const fs::path drive_c = scratch_.path / "home" / "station-carol";
  fs::create_directories(drive_c);
  std::ofstream(drive_c / "QX.CFG", std::ios::binary) << "C:\\\r\nS:\\\r\n1\r\n0\r\nCAROL\r\nSHF\r\nF1\r\nN\r\n\x1A";
  start_terminal({"kitty", "--config", "NONE", "-o", "remember_window_size=no", "-o", "initial_window_width=90c", "-o",
                  "initial_window_height=28c", "--class", "QxKitty"},
                 "carol");
  ASSERT_TRUE(shows("Activate by pressing SHF/F1")) << screen();
  focus("QxKitty");
  press_hot_key_until_the_form_shows("keydown Shift_L keydown Shift_R key F1 keyup Shift_R keyup Shift_L");
  EXPECT_NE(screen().find("Date: 03-15-1991"), std::string::npos) << screen();
}

TEST_F(X11Station, XtermWithDefaultResourcesAltQ) {
  if (!installed("xterm")) GTEST_SKIP() << "xterm is not installed";
  start_terminal({"xterm", "-geometry", "90x28", "-class", "QxXterm", "-e"}, "alice");
  ASSERT_TRUE(shows("Activate by pressing ALT/Q")) << screen();
  focus("QxXterm");
  press_hot_key_until_the_form_shows("key alt+q");
  EXPECT_NE(screen().find("Date: 03-15-1991"), std::string::npos) << screen();
}

}  // namespace
}  // namespace quillbox::station::e2e
