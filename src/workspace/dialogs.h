#pragma once

// The workspace's two dialogs, each a slice of its own: the parent's AI settings and the load
// dialog.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lang.h"
#include "base/liveness.h"
#include "ports/registry.h"
#include "workspace/chat_log.h"
#include "workspace/slice.h"
#include "workspace/stores.h"
#include "workspace/ui_texts.h"

namespace wirelet::workspace {

// The settings dialog's "Test": idle, asking, or what came back.
enum class SettingsTest { idle, running, ok, failed };

// The settings dialog's fields while it is open.
struct SettingsDraft {
  std::string provider;
  std::string model;
  std::string key;
  SettingsTest test = SettingsTest::idle;
  std::string testText;      // the answer so far, or why the test failed
  std::string error;         // why the last save failed; the dialog stays open
  std::uint64_t testId = 0;  // the test whose answer may show; 0 for none
};

struct SettingsState {
  bool open = false;
  SettingsDraft draft;
};

// The parent's AI settings: provider, model and key, saved to the store (the key to the
// credential store), with a Test that asks the chosen AI for a short hello.
class SettingsDialog {
 public:
  SettingsDialog(ChangeHub& hub, const ports::PortRegistry& ports, Stores& stores, ChatLog& chat,
                 std::function<base::Lang()> lang);

  bool isOpen() const { return state_->open; }
  const SettingsDraft& draft() const { return state_->draft; }
  std::uint64_t revision() const { return state_.revision(); }
  // Whether an AI answers without a parent's choice (a relay with an AI of its own).
  bool hasBuiltInAI() const;

  // Opens with the stored choice, or the first provider's defaults.
  void open();
  void setProvider(std::string_view providerId);
  void setModel(std::string model);
  void setKey(std::string key);
  // Saves (a non-blank key, or a provider that needs none) or clears the settings and closes with
  // what happened; a save that fails keeps the dialog open with the reason.
  void save();
  // Sends a short request with the dialog's current choice; the answer shows in the dialog.
  void test();
  // Closes; `message`, if any, goes to the chat.
  void close(std::optional<std::string> message);
  // Called after a save that chose an AI.
  void setOnSaved(std::function<void()> onSaved) { onSaved_ = std::move(onSaved); }

 private:
  const TextTable& texts() const { return uiTexts(lang_()); }

  Slice<SettingsState> state_;
  const ports::PortRegistry& ports_;
  Stores& stores_;
  ChatLog& chat_;
  std::function<base::Lang()> lang_;
  std::uint64_t testSerial_ = 0;  // numbered across openings
  std::function<void()> onSaved_;
  base::Liveness<SettingsDialog> alive_{this};
};

struct LoadState {
  bool open = false;
  std::vector<Course> courses;  // the saved courses, as listed when it opened
  std::string deleting;         // the course whose deletion is asked about, if any
};

// The load dialog's list: the lessons come from the board, the courses from the store.
class LoadDialog {
 public:
  LoadDialog(ChangeHub& hub, Stores& stores) : state_(hub), stores_(stores) {}

  bool isOpen() const { return state_->open; }
  const std::vector<Course>& courses() const { return state_->courses; }
  std::uint64_t revision() const { return state_.revision(); }
  // The listed course with this id, if any.
  const Course* find(std::string_view courseId) const;

  void open();
  void close();
  // A deletion is asked about first: the course `id` (listed), until answered.
  void askDelete(std::string_view courseId);
  void cancelDelete();
  const std::string& deleting() const { return state_->deleting; }
  // Lists the courses again (after one was deleted).
  void refresh();

 private:
  Slice<LoadState> state_;
  Stores& stores_;
};

}  // namespace wirelet::workspace
