#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "accounts/account_service.h"
#include "accounts/family_code.h"
#include "base/liveness.h"
#include "base/lang.h"

namespace wirelet::accounts {

// What the window shows.
enum class GateScreen { workspace, loading, signIn, parentSetup };
enum class GateTab { kid, parent };
enum class ParentMode { in, up };
// The forms of the sign-in and parent screens.
enum class GateForm { kid, parent, family, add };

// Stands between the window and the workspace. Without accounts it shows the workspace at once;
// with them it reads the session, shows the sign-in card to nobody, the parent's setup screens to
// a parent and the workspace to a child only. It also holds the state of those screens' forms;
// the page draws `viewModel()` and sends the user's typing and clicks back.
class SignInGate {
 public:
  using CodeSource = std::function<std::string()>;

  // `lang` is the language of these screens for the whole run.
  SignInGate(Accounts& accounts, base::Lang lang, CodeSource newFamilyCode = generateFamilyCode);
  ~SignInGate();
  SignInGate(const SignInGate&) = delete;
  SignInGate& operator=(const SignInGate&) = delete;

  // Reads the session and follows its changes from now on.
  void start();
  // Called after every change of what the gate shows.
  void setObserver(std::function<void()> observer) { observer_ = std::move(observer); }

  GateScreen screen() const;
  const std::optional<SessionInfo>& session() const { return session_; }
  // The text of the gate's language.
  std::string_view gateText(std::string_view en, std::string_view zh) const;
  // What the page draws: {"screen": "workspace" | "loading" | "signin" | "setup", …}.
  Json viewModel() const;

  // The user's actions; each does nothing when its form is not on screen.
  void chooseTab(GateTab tab);
  // `field` names one of the form's fields; an unknown one is refused with false.
  bool typeInto(GateForm form, std::string_view field, std::string text);
  void submit(GateForm form);
  void switchParentMode();
  void signOut();

 private:
  struct KidForm {
    std::string code, name, pin, message;
    bool busy = false;
  };
  struct ParentForm {
    std::string email, password, message;
    ParentMode mode = ParentMode::in;
    bool busy = false;
  };
  struct Setup {
    bool loaded = false;
    std::optional<Json> family;
    Json children = Json::array();
    std::string familyName, createMessage;
    bool createBusy = false;
    std::string kidName, kidPin, addMessage;
    bool addBusy = false;
  };

  void readSession();
  void changed();
  void resetScreens();
  void reloadSetup();
  bool shown(GateForm form) const;
  bool canSubmit(GateForm form) const;
  void submitKid();
  void submitParent();
  void createFamily();
  void addKid();
  // An answer handler that runs `handle` only while the gate exists and the screens it was
  // started from are still the ones shown.
  template <typename Handle>
  auto whileShown(Handle handle) {
    return [alive = alive_.weak(), epoch = epoch_,
            handle = std::move(handle)](auto&&... answer) mutable {
      auto* self = alive.get();
      if (!self || self->epoch_ != epoch) return;
      handle(*self, std::forward<decltype(answer)>(answer)...);
    };
  }
  Json formJson(GateForm form) const;

  Accounts& accounts_;
  base::Lang lang_;
  CodeSource newFamilyCode_;
  std::function<void()> observer_;
  std::function<void()> unsubscribe_;
  bool loading_;
  std::optional<SessionInfo> session_;
  GateScreen shown_;
  GateTab tab_ = GateTab::kid;
  KidForm kid_;
  ParentForm parent_;
  Setup setup_;
  // Counts the times the screens started afresh; answers for earlier ones are dropped.
  std::uint64_t epoch_ = 0;
  base::Liveness<SignInGate> alive_{this};
};

}  // namespace wirelet::accounts
