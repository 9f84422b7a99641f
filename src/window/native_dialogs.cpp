/*
 * Turns the page's JSON arguments into modal GTK dialogs and settles the page's call from the
 * dialog's response signal. Opening a dialog puts the responder and what else the answer needs
 * into a heap object owned by the signal connection. The response handler settles the responder
 * first and then destroys the dialog, which drops the connection and frees that object. Button
 * order matters throughout, because a button's index is also its GTK response id.
 */
#include "window/native_dialogs.hpp"

#include <gtk/gtk.h>

#include <filesystem>
#include <map>

namespace korvex::shell {
namespace {

namespace fs = std::filesystem;

// Each kind used in kSets needs an entry here, since the lookup with at() throws on a missing key.
const std::map<std::string, std::string> kLabels = {{"Ok", "OK"}, {"Cancel", "Abbrechen"}, {"Yes", "Ja"}, {"No", "Nein"}};
const std::map<std::string, std::vector<std::string>> kSets = {
    {"Ok", {"Ok"}}, {"OkCancel", {"Ok", "Cancel"}}, {"YesNo", {"Yes", "No"}}, {"YesNoCancel", {"Yes", "No", "Cancel"}}};

// A member as the page would show it: text as it is, other values written out, absent empty.
std::string shown_text(const nlohmann::json& args, const char* key, std::string fallback) {
  auto it = args.find(key);
  // A number 5 comes out as "5", while null counts as absent and gives the fallback. Invalid UTF-8
  // in a written-out value is replaced, where dump would otherwise throw.
  if (it == args.end() || it->is_null()) return fallback;
  if (it->is_string()) return it->get<std::string>();
  return it->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// GTK reads "_" in a button label as the mnemonic mark.
std::string without_mnemonics(std::string_view label) {
  std::string out;
  for (char c : label) {
    // Doubled, it shows as one plain underscore: "a_b" is passed as "a__b".
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

GtkMessageType message_type(const nlohmann::json& args) {
  // args must be an object, because value() throws on other types. A kind that is absent or not a
  // string ends up as the info icon.
  const std::string kind = args.value("kind", nlohmann::json()).is_string() ? args["kind"].get<std::string>() : "";
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

struct MessageRun {
  std::vector<DialogButton> buttons;
  Responder responder;
};

// Holds a plain pointer, so the PagePlugins object must outlive the open dialog.
struct SaveRun {
  PagePlugins* plugins;
  Responder responder;
};

// Runs when GTK lets go of the signal closure. T must be the type that was allocated, since
// gpointer no longer carries it.
template <class T>
void delete_run(gpointer data, GClosure*) {
  delete static_cast<T*>(data);
}

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<MessageRun*>(data);
  // GTK's own responses, such as closing the window, are negative and so never match a button.
  // With "YesNo", response 1 answers "No" by index, and a close gives "No" through escape_answer.
  const bool chosen = response >= 0 && static_cast<std::size_t>(response) < run->buttons.size();
  run->responder.resolve(chosen ? run->buttons[static_cast<std::size_t>(response)].answer : escape_answer(run->buttons));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_save_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* run = static_cast<SaveRun*>(data);
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    const std::string path = file ? file : "";
    // The path was copied above, so GTK's string can go; g_free accepts null.
    g_free(file);
    // Recorded as writable by the same rule as in browser mode.
    auto chosen = run->plugins->save_chosen(nlohmann::json{{"path", path}});
    if (chosen)
      run->responder.resolve(*chosen);
    else
      run->responder.reject(chosen.error());
  } else {
    // Cancelling is a normal outcome, so the page gets null and not an error.
    run->responder.resolve(nullptr);
  }
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  if (!filters.is_array()) return;
  for (const auto& filter : filters) {
    // A malformed filter is skipped and the rest still apply.
    if (!filter.is_object() || !filter.contains("extensions") || !filter["extensions"].is_array()) continue;
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    std::string patterns;
    for (const auto& ext : filter["extensions"]) {
      if (!ext.is_string()) continue;
      const std::string pattern = "*." + ext.get<std::string>();
      gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      patterns += (patterns.empty() ? "" : ", ") + pattern;
    }
    // The name "Bilder" with the extensions png and jpg shows as "Bilder (*.png, *.jpg)".
    const std::string name = shown_text(filter, "name", "Dateien") + " (" + patterns + ")";
    gtk_file_filter_set_name(gtk_filter, name.c_str());
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

}  // namespace

std::vector<DialogButton> dialog_buttons(const nlohmann::json& args) {
  std::vector<DialogButton> out;
  if (!args.is_object()) return {{"Ok", "OK", "Ok"}};
  auto given = args.find("buttons");
  if (given != args.end() && given->is_object()) {
    // The order is fixed here, whatever order the page wrote: {cancel: "Nein danke", ok: "Senden"}
    // puts "Senden" first. The label doubles as the answer, while the kind still lets
    // escape_answer find the cancel button.
    for (const auto& [key, kind] : {std::pair{"ok", "Ok"}, {"yes", "Yes"}, {"no", "No"}, {"cancel", "Cancel"}}) {
      auto label = given->find(key);
      if (label != given->end() && label->is_string()) out.push_back({label->get<std::string>(), label->get<std::string>(), kind});
    }
    if (!out.empty()) return out;
  }
  // An object without a usable label also lands here and gets the single Ok button, as does an
  // unknown set name.
  const std::string set = given != args.end() && given->is_string() ? given->get<std::string>() : "Ok";
  auto names = kSets.find(set);
  for (const auto& kind : names == kSets.end() ? kSets.at("Ok") : names->second) {
    std::string label = kLabels.at(kind);
    // A custom label changes only the text: okLabel "Senden" gives a button that says "Senden" and
    // still answers "Ok". An empty label keeps the default.
    if (kind == "Ok" && args.value("okLabel", nlohmann::json()).is_string() && !args["okLabel"].get<std::string>().empty())
      label = args["okLabel"].get<std::string>();
    if (kind == "Cancel" && args.value("cancelLabel", nlohmann::json()).is_string() &&
        !args["cancelLabel"].get<std::string>().empty())
      label = args["cancelLabel"].get<std::string>();
    out.push_back({kind, label, kind});
  }
  return out;
}

std::string escape_answer(const std::vector<DialogButton>& buttons) {
  // Kinds form the outer loop, so Cancel wins over a No that stands before it, as in
  // "YesNoCancel".
  for (const char* kind : {"Cancel", "No"})
    for (const auto& b : buttons)
      if (b.kind == kind) return b.answer;
  return buttons.empty() ? "Ok" : buttons.front().answer;
}

void NativeDialogs::message(const nlohmann::json& args, Responder responder) {
  auto* run = new MessageRun{dialog_buttons(args), std::move(responder)};
  const std::string text = shown_text(args, "message", "");
  // The text goes through "%s" because GTK reads this argument as a printf format, and a percent
  // sign from the page must stay plain text.
  GtkWidget* dialog = gtk_message_dialog_new(parent_ ? GTK_WINDOW(parent_) : nullptr,
                                             static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             message_type(args), GTK_BUTTONS_NONE, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), shown_text(args, "title", "Korvex·Core").c_str());
  for (std::size_t i = 0; i < run->buttons.size(); ++i)
    gtk_dialog_add_button(GTK_DIALOG(dialog), without_mnemonics(run->buttons[i].label).c_str(), static_cast<gint>(i));
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
  // From here the connection owns run.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_response), run, delete_run<MessageRun>,
                        GConnectFlags(0));
  gtk_widget_show(dialog);
}

void NativeDialogs::save(const nlohmann::json& args, Responder responder) {
  auto proposal = plugins_.save_proposal(nlohmann::json{{"defaultPath", args.value("defaultPath", nlohmann::json())}});
  // Rejected before any widget exists, so nothing has to be undone.
  if (!proposal) return responder.reject(proposal.error());
  const std::string title = shown_text(args, "title", "Speichern unter");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), parent_ ? GTK_WINDOW(parent_) : nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_SAVE, "_Abbrechen", GTK_RESPONSE_CANCEL,
                                                  "_Speichern", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  const fs::path folder = (*proposal)["ordner"].get<std::string>();
  const fs::path path = (*proposal)["pfad"].get<std::string>();
  std::error_code ec;
  // A directory leaves no file name to suggest. Otherwise the path is split: "/tmp/a.txt" opens
  // "/tmp" with "a.txt" filled in. With the error code, a path that cannot be examined counts as
  // no directory and does not throw.
  if (path == folder || fs::is_directory(path, ec)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
  } else {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
    gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
  }
  add_filters(chooser, args.value("filters", nlohmann::json()));
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_save_response), new SaveRun{&plugins_, std::move(responder)},
                        delete_run<SaveRun>, GConnectFlags(0));
  gtk_widget_show(dialog);
}

}  // namespace korvex::shell
