// FLTK view of the scanner form. Positions and captions are those of the original window;
// FLTK's absolute-position model is the same as the VCL's.
#include "scanner/app/ScannerWindow.h"

#include <utility>

#include <FL/Enumerations.H>
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Display.H>
#include <FL/fl_ask.H>

#include "platform/Exception.h"

namespace voxa {

namespace {
constexpr int kFontSize = 11;  // "MS Sans Serif", height -11

void Style(Fl_Widget& w) {
  w.labelsize(kFontSize);
  w.labelfont(FL_HELVETICA);
}
}  // namespace

// Holds the FLTK widgets and ties them to the form: the constructor fills the fields and installs
// the form's handlers, ReadFields and WriteFields carry values between the two, and Click and
// Activate run the form's routines. The handlers keep a pointer to this object, so it must stay at
// one address until they are cleared.
struct ScannerWindow::Widgets {
  explicit Widgets(TForm1& f)
      : form(f),
        window(196, 110, 367, 535, "Form1"),
        edtDirectory(8, 3, 333, 21),
        edtBaseName(8, 25, 333, 21),
        edtHost(8, 45, 333, 21),
        BtnScanFiles(8, 72, 333, 33, "Scanner les fichiers du spooler"),
        checkboxNew(15, 115, 326, 17, "ins\xC3\xA9rer les nouveaux fichiers d\xC3\xA9tect\xC3\xA9s"),
        checkboxDCS(60, 140, 326, 17),
        MemoSpl(13, 155, 333, 320),
        LbInfoIDHttp(10, 480, 330, 13, nullptr) {
    for (Fl_Input* e : {&edtDirectory, &edtBaseName, &edtHost}) e->textsize(kFontSize);
    edtDirectory.value(form.edtDirectory.c_str());
    edtBaseName.value(form.edtBaseName.c_str());
    edtHost.value(form.edtHost.c_str());
    BtnScanFiles.labelfont(FL_HELVETICA_BOLD);
    BtnScanFiles.labelsize(13);
    Style(checkboxNew);
    Style(checkboxDCS);
    checkboxNew.value(form.checkboxNew);
    MemoSpl.buffer(&memo);
    MemoSpl.textsize(kFontSize);
    AddMemoLine("MemoSpl");
    Style(LbInfoIDHttp);
    LbInfoIDHttp.align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    LbInfoIDHttp.copy_label(form.IdHTTP1().LbInfoIDHttp.c_str());
    // Closes the group that the window's constructor opened; the widgets built in between became
    // its children.
    window.end();

    // FLTK takes a plain function pointer, so the lambda captures nothing and receives the object
    // as user data.
    BtnScanFiles.callback(
        [](Fl_Widget*, void* self) { static_cast<Widgets*>(self)->Click(); }, this);
    form.OnMemoAdd = [this](const std::string& line) { AddMemoLine(line); };
    form.OnMemoReplaceLast = [this](const std::string& line) { ReplaceLastMemoLine(line); };
    form.OnMemoClear = [this] {
      memo.text("");
      memoLines = 0;
    };
    // Handles pending events without waiting, so the window can repaint while the form is still
    // working in the same thread.
    form.ProcessMessages = [] { Fl::check(); };
    form.OnScanEnabled = [this](bool enabled) { enabled ? BtnScanFiles.activate() : BtnScanFiles.deactivate(); };
    form.IdHTTP1().OnInfo = [this](const std::string& caption) {
      // copy_label keeps its own copy of the text, since the caption may not outlive the call. The
      // whole window is redrawn because the box has no background of its own to erase the old
      // caption.
      LbInfoIDHttp.copy_label(caption.c_str());
      window.redraw();
    };
    // A held Ctrl key forces the parameters' refresh, and so does what the caller set before
    // (the command line's --force-refresh).
    form.IdHTTP1().IsCtrlDown = [forced = std::move(form.IdHTTP1().IsCtrlDown)] {
      return (forced && forced()) || Fl::get_key(FL_Control_L) || Fl::get_key(FL_Control_R);
    };
  }

  // The edit texts are read afresh by every handler.
  void ReadFields() {
    form.edtDirectory = edtDirectory.value();
    form.edtBaseName = edtBaseName.value();
    form.edtHost = edtHost.value();
    form.checkboxNew = checkboxNew.value() != 0;
    form.checkboxDCS = checkboxDCS.value() != 0;
  }

  void WriteFields() {
    edtDirectory.value(form.edtDirectory.c_str());
    edtBaseName.value(form.edtBaseName.c_str());
    edtHost.value(form.edtHost.c_str());
  }

  // The memo changes by its last line only, so a long scan costs the same for each line.
  void AddMemoLine(const std::string& line) {
    memo.append((line + "\n").c_str());
    ++memoLines;
    // Scrolls down to the end so that the newest line stays in view.
    MemoSpl.scroll(memoLines, 0);
  }

  void ReplaceLastMemoLine(const std::string& line) {
    const int end = memo.length() - 1;  // the last line's "\n"
    if (end < 0) return AddMemoLine(line);
    // The range stops before the line feed, which stays, so memoLines does not change. With
    // "a\nbc\n" end is 4 and the line starts at 2, so only "bc" is replaced.
    memo.replace(memo.line_start(end), end, line.c_str());
  }

  void Click() {
    ReadFields();
    try {
      form.BtnScanFilesClick();
    } catch (const std::exception& e) {
      // The message goes through "%s" because it may itself contain percent signs. Catching here
      // keeps exceptions from passing through FLTK's event loop.
      fl_alert("%s", e.what());
    }
  }

  void Activate() {
    ReadFields();
    try {
      form.FormActivate();
    } catch (const std::exception& e) {
      fl_alert("%s", e.what());
    }
    // Activation may change the form's fields, so they are shown again, also after a caught
    // failure.
    WriteFields();
  }

  TForm1& form;
  // Members are built in this order and destroyed in reverse. The window comes first so that it
  // can adopt the others, which then leave it before it is destroyed; memo precedes MemoSpl so
  // that the buffer outlives its display.
  Fl_Double_Window window;
  Fl_Input edtDirectory, edtBaseName, edtHost;
  Fl_Button BtnScanFiles;
  Fl_Check_Button checkboxNew, checkboxDCS;
  Fl_Text_Buffer memo;
  int memoLines = 0;
  Fl_Text_Display MemoSpl;
  Fl_Box LbInfoIDHttp;
};

ScannerWindow::ScannerWindow(TForm1& Form) : w_(std::make_unique<Widgets>(Form)) {}

// Clears the handlers while the widgets they point to still exist. The form must therefore outlive
// this window; an IsCtrlDown set by the caller earlier is not put back.
ScannerWindow::~ScannerWindow() {
  TForm1& f = w_->form;
  f.OnMemoAdd = nullptr;
  f.OnMemoReplaceLast = nullptr;
  f.OnMemoClear = nullptr;
  f.ProcessMessages = nullptr;
  f.OnScanEnabled = nullptr;
  f.IdHTTP1().OnInfo = nullptr;
  f.IdHTTP1().IsCtrlDown = nullptr;
}

int ScannerWindow::Run() {
  w_->window.show();
  // Lets the window appear before activation, which runs before the event loop starts.
  Fl::check();
  w_->Activate();
  return Fl::run();
}

}  // namespace voxa
