/*
 * Runs a sign-in and parent-setup flow as a state machine: user actions change form state, account
 * calls go out, and their answers come back as callbacks. State changes are followed by changed(),
 * which compares screen() with the stored shown_, resets the forms when the two differ, and tells
 * the observer. Callbacks made with whileShown() are dropped once epoch_ has moved on, so a late
 * answer can't write into a fresh form. A successful sign-in doesn't switch screens itself; that
 * waits for an auth notice to trigger readSession().
 */
#include "accounts/sign_in_gate.h"

#include <cctype>
#include <utility>

#include "accounts/gate_texts.h"
#include "base/js_text.h"

namespace wirelet::accounts {

namespace {

using namespace gate;

std::string trimmed(std::string_view value) {
  return std::string(base::jsTrim(value));
}

std::string upperAscii(std::string value) {
  for (char& c : value) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return value;
}

// The PIN box counts what was typed as the page counts it (UTF-16 units).
constexpr std::size_t kShortestPin = 6;

}  // namespace

// shown_ is initialised by calling screen(), which reads accounts_, loading_ and session_, so
// these must stay declared before it. With accounts configured the gate begins on the loading
// screen and stays there until a first read finishes.
SignInGate::SignInGate(Accounts& accounts, base::Lang lang, CodeSource newFamilyCode)
    : accounts_(accounts),
      lang_(lang),
      newFamilyCode_(std::move(newFamilyCode)),
      loading_(accounts.configured()),
      shown_(screen()) {}

SignInGate::~SignInGate() {
  if (unsubscribe_) unsubscribe_();
}

std::string_view SignInGate::gateText(std::string_view en, std::string_view zh) const {
  return lang_ == base::Lang::zh ? zh : en;
}

// Derives the screen from the current state, while shown_ remembers what changed() last acted on.
// The order of the tests matters: until a read finishes, an empty session_ means unknown rather
// than signed out.
GateScreen SignInGate::screen() const {
  if (!accounts_.configured()) return GateScreen::workspace;
  if (loading_) return GateScreen::loading;
  if (!session_) return GateScreen::signIn;
  if (session_->role == AccountRole::child) return GateScreen::workspace;
  return GateScreen::parentSetup;
}

void SignInGate::start() {
  if (!accounts_.configured()) return changed();
  // Subscribing comes before the first read, so a change during that read starts another one.
  unsubscribe_ = accounts_.onAuthChange([alive = alive_.weak()] {
    if (auto* self = alive.get()) self->readSession();
  });
  readSession();
  changed();
}

void SignInGate::readSession() {
  // Reads may overlap; each stores what it found, so the last to finish wins.
  accounts_.readSession([alive = alive_.weak()](
                            std::expected<std::optional<SessionInfo>, std::string> read) {
    auto* self = alive.get();
    if (!self) return;
    SignInGate& gate = *self;
    // A failed read counts as nobody signed in, so the gate leaves the loading screen either way.
    gate.session_ = read ? *read : std::nullopt;
    gate.loading_ = false;
    gate.changed();
  });
}

// Busy flags are cleared along with the typed text, which works only because raising epoch_ also
// discards the answers still under way. session_ and loading_ are left alone.
void SignInGate::resetScreens() {
  ++epoch_;
  tab_ = GateTab::kid;
  kid_ = {};
  parent_ = {};
  setup_ = {};
}

void SignInGate::changed() {
  const GateScreen now = screen();
  if (now != shown_) {
    // Every screen starts empty each time it is shown.
    shown_ = now;
    // shown_ is already updated here, so a nested changed() doesn't reset twice. The reset must
    // precede reloadSetup(), whose handler captures epoch_; the other way round its answer would
    // be dropped.
    resetScreens();
    if (now == GateScreen::parentSetup) reloadSetup();
  }
  if (observer_) observer_();
}

// Reads the family, then its children, and stores both together, so the setup screen never shows a
// new family beside an old list. Without a family the list is emptied and loaded still becomes
// true, which brings up the create form.
void SignInGate::reloadSetup() {
  accounts_.readFamily(whileShown([](SignInGate& gate, std::optional<Json> family) {
    if (!family) {
      gate.setup_.family.reset();
      gate.setup_.children = Json::array();
      gate.setup_.loaded = true;
      // A family that was just created but cannot be read back leaves the form usable.
      gate.setup_.createBusy = false;
      return gate.changed();
    }
    gate.accounts_.listChildren(
        gate.whileShown([family = std::move(*family)](SignInGate& g, Json children) mutable {
          g.setup_.family = std::move(family);
          g.setup_.children = std::move(children);
          g.setup_.loaded = true;
          g.changed();
        }));
  }));
}

// The two setup forms exclude each other: no family means the create form, a family means the add
// form, and before the first load neither is accepted.
bool SignInGate::shown(GateForm form) const {
  switch (form) {
    case GateForm::kid:
      return shown_ == GateScreen::signIn && tab_ == GateTab::kid;
    case GateForm::parent:
      return shown_ == GateScreen::signIn && tab_ == GateTab::parent;
    case GateForm::family:
      return shown_ == GateScreen::parentSetup && setup_.loaded && !setup_.family;
    case GateForm::add:
      return shown_ == GateScreen::parentSetup && setup_.loaded && setup_.family.has_value();
  }
  return false;
}

bool SignInGate::canSubmit(GateForm form) const {
  switch (form) {
    case GateForm::kid:
      return !kid_.busy && !kid_.code.empty() && !kid_.name.empty() && !kid_.pin.empty();
    case GateForm::parent:
      return !parent_.busy && !parent_.email.empty() && !parent_.password.empty();
    // An empty family name is allowed, as createFamily() fills in a default.
    case GateForm::family:
      return !setup_.createBusy;
    case GateForm::add:
      return !setup_.addBusy && !setup_.kidName.empty() &&
             base::jsLength(setup_.kidPin) >= kShortestPin;
  }
  return false;
}

void SignInGate::chooseTab(GateTab tab) {
  if (shown_ != GateScreen::signIn || tab == tab_) return;
  // The other form starts empty.
  ++epoch_;
  tab_ = tab;
  kid_ = {};
  parent_ = {};
  changed();
}

bool SignInGate::typeInto(GateForm form, std::string_view field, std::string value) {
  std::string* target = nullptr;
  switch (form) {
    case GateForm::kid:
      target = field == "code"   ? &kid_.code
               : field == "name" ? &kid_.name
               : field == "pin"  ? &kid_.pin
                                 : nullptr;
      break;
    case GateForm::parent:
      target = field == "email"      ? &parent_.email
               : field == "password" ? &parent_.password
                                     : nullptr;
      break;
    case GateForm::family:
      target = field == "name" ? &setup_.familyName : nullptr;
      break;
    case GateForm::add:
      target = field == "name" ? &setup_.kidName : field == "pin" ? &setup_.kidPin : nullptr;
      break;
  }
  if (target == nullptr) return false;
  // The field exists but its form isn't on screen: the text is dropped, yet the result is true
  // because false is kept for unknown fields.
  if (!shown(form)) return true;
  *target = std::move(value);
  changed();
  return true;
}

void SignInGate::submit(GateForm form) {
  if (!shown(form) || !canSubmit(form)) return;
  switch (form) {
    case GateForm::kid:
      return submitKid();
    case GateForm::parent:
      return submitParent();
    case GateForm::family:
      return createFamily();
    case GateForm::add:
      return addKid();
  }
}

// Code, name and PIN are trimmed and the code is capitalised, so " ab2c3d " goes out as AB2C3D.
// After success busy stays set, keeping the form locked until the screen changes.
void SignInGate::submitKid() {
  kid_.busy = true;
  kid_.message.clear();
  const AccountsConfig& config = accounts_.config();
  accounts_.childLogin(
      config.childLoginUrl, config.anonKey, upperAscii(trimmed(kid_.code)), trimmed(kid_.name),
      trimmed(kid_.pin), whileShown([](SignInGate& gate, std::expected<void, std::string> done) {
        // Signed in: the session's notice moves the gate on.
        if (done) return;
        // Whatever went wrong, the child sees the one friendly line.
        gate.kid_.message = gate.gateText(text::kKidFailed.en, text::kKidFailed.zh);
        gate.kid_.busy = false;
        gate.changed();
      }));
  changed();
}

void SignInGate::submitParent() {
  parent_.busy = true;
  parent_.message.clear();
  // Fixed at submit time, because switchParentMode() can change the mode before the answer arrives
  // and doesn't raise epoch_.
  const bool creating = parent_.mode == ParentMode::up;
  auto answer = whileShown([creating](SignInGate& gate, std::expected<void, std::string> done) {
    if (done && !creating) return;  // signed in: the gate moves to parent setup
    gate.parent_.message =
        done ? std::string(gate.gateText(text::kAccountCreated.en, text::kAccountCreated.zh))
             : done.error();
    gate.parent_.busy = false;
    gate.changed();
  });
  // The password goes out exactly as typed; only the email is trimmed.
  if (creating)
    accounts_.signUpParent(trimmed(parent_.email), parent_.password, std::move(answer));
  else
    accounts_.signInParent(trimmed(parent_.email), parent_.password, std::move(answer));
  changed();
}

void SignInGate::switchParentMode() {
  if (!shown(GateForm::parent)) return;
  parent_.mode = parent_.mode == ParentMode::in ? ParentMode::up : ParentMode::in;
  parent_.message.clear();
  changed();
}

void SignInGate::createFamily() {
  setup_.createBusy = true;
  setup_.createMessage.clear();
  std::string name = trimmed(setup_.familyName);
  if (name.empty()) name = gateText(text::kDefaultFamilyName.en, text::kDefaultFamilyName.zh);
  // Every attempt draws a new code.
  accounts_.createFamily(std::move(name), newFamilyCode_(),
                         whileShown([](SignInGate& gate, std::expected<Json, std::string> made) {
                           // createBusy stays set while the family is read back, so the form can't
                           // be sent twice in between.
                           if (made) return gate.reloadSetup();
                           gate.setup_.createMessage = made.error();
                           gate.setup_.createBusy = false;
                           gate.changed();
                         }));
  changed();
}

// Needs setup_.family, which submit() has checked through shown(). Works in two steps: addChild()
// yields an id, and setChildPin() then uses it. A failure in either shows its error and unlocks
// the form with the text kept.
void SignInGate::addKid() {
  setup_.addBusy = true;
  setup_.addMessage.clear();
  const Json familyId =
      base::member(*setup_.family, "id") != nullptr ? (*setup_.family)["id"] : Json();
  const auto failed = [](SignInGate& gate, const std::string& why) {
    gate.setup_.addMessage = why;
    gate.setup_.addBusy = false;
    gate.changed();
  };
  accounts_.addChild(
      familyId, trimmed(setup_.kidName),
      whileShown([failed](SignInGate& gate, std::expected<Json, std::string> id) {
        if (!id) return failed(gate, id.error());
        gate.accounts_.setChildPin(
            *id, trimmed(gate.setup_.kidPin),
            gate.whileShown([failed](SignInGate& g, std::expected<void, std::string> set) {
              if (!set) return failed(g, set.error());
              g.setup_.kidName.clear();
              g.setup_.kidPin.clear();
              g.setup_.addBusy = false;
              g.reloadSetup();
              g.changed();
            }));
      }));
  changed();
}

void SignInGate::signOut() {
  if (shown_ != GateScreen::parentSetup) return;
  // The result is ignored: the screen changes only through a later session read.
  accounts_.signOutUser([](std::expected<void, std::string>) {});
}

}  // namespace wirelet::accounts
