#pragma once
// The dialog plugin in the desktop window: GTK dialogs with the same texts
// and answers as the page-drawn dialogs of browser mode. The message dialog
// answers "Ok", "Cancel", "Yes" or "No" (with labelled buttons
// {ok, cancel, yes, no}: the label); the save dialog answers the chosen path,
// which then may be written through PagePlugins, or null.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/invocation.hpp"
#include "shell/page_plugins.hpp"

struct _GtkWidget;

namespace korvex::shell {

struct DialogButton {
  std::string answer;  // what the page gets
  std::string label;   // what the button says
  std::string kind;    // "Ok", "Cancel", "Yes" or "No"
};

// The buttons of a message dialog, in order: {buttons: "Ok" | "OkCancel" |
// "YesNo" | "YesNoCancel" | {ok, cancel, yes, no}, okLabel?, cancelLabel?}.
std::vector<DialogButton> dialog_buttons(const nlohmann::json& args);

// What closing the dialog without a button answers: Cancel, else No, else the first.
std::string escape_answer(const std::vector<DialogButton>& buttons);

class NativeDialogs {
 public:
  NativeDialogs(_GtkWidget* parent, PagePlugins& plugins) : parent_(parent), plugins_(plugins) {}

  // Both open a modal dialog and return at once; the responder is settled
  // when the dialog closes. Main thread only.
  void message(const nlohmann::json& args, Responder responder);
  void save(const nlohmann::json& args, Responder responder);

 private:
  _GtkWidget* parent_;
  PagePlugins& plugins_;
};

}  // namespace korvex::shell
