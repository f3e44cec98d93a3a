// What the sign-in and parent screens show: the gate's state as the page draws it.
#include "accounts/gate_texts.h"
#include "accounts/sign_in_gate.h"
#include "base/js_text.h"

namespace wirelet::accounts {

using namespace gate;

// Pairs each FieldSpec with a pointer to the string typed into it, then builds one JSON object
// from the two. specs and values are matched by position, so a case must list its values in the
// order and number of its specs: for the kid form, code, name and pin. With fewer values,
// values[i] would read past the end.
Json SignInGate::formJson(GateForm form) const {
  std::span<const FieldSpec> specs;
  std::vector<const std::string*> values;
  const std::string* message = nullptr;
  bool busy = false;
  Pair submitText{};
  // Only the kid form has its own busy wording; the others fall back to this.
  Pair busyText = text::kBusy;
  switch (form) {
    case GateForm::kid:
      specs = kKidFields;
      values = {&kid_.code, &kid_.name, &kid_.pin};
      message = &kid_.message;
      busy = kid_.busy;
      submitText = text::kLetsGo;
      busyText = text::kLoggingIn;
      break;
    case GateForm::parent:
      specs = kParentFields;
      values = {&parent_.email, &parent_.password};
      message = &parent_.message;
      busy = parent_.busy;
      submitText = parent_.mode == ParentMode::in ? text::kSignIn : text::kCreateAccount;
      break;
    case GateForm::family:
      specs = kFamilyFields;
      values = {&setup_.familyName};
      message = &setup_.createMessage;
      busy = setup_.createBusy;
      submitText = text::kCreateFamily;
      break;
    case GateForm::add:
      specs = kAddFields;
      values = {&setup_.kidName, &setup_.kidPin};
      message = &setup_.addMessage;
      busy = setup_.addBusy;
      submitText = text::kAddKid;
      break;
  }
  Json fields = Json::array();
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const FieldSpec& spec = specs[i];
    fields.push_back({{"key", spec.key},
                      {"label", gateText(spec.label.en, spec.label.zh)},
                      {"placeholder", gateText(spec.placeholder.en, spec.placeholder.zh)},
                      {"type", spec.type},
                      {"inputMode", spec.inputMode},
                      {"capitalize", spec.capitalize},
                      {"value", *values[i]}});
  }
  const Pair& label = busy ? busyText : submitText;
  // An empty message becomes null, and disabled comes from canSubmit(), the same test submit()
  // applies, so the button and the action agree.
  Json json = {{"id", formId(form)},
               {"fields", std::move(fields)},
               {"message", message->empty() ? Json() : Json(*message)},
               {"submit", gateText(label.en, label.zh)},
               {"disabled", !canSubmit(form)},
               {"link", nullptr}};
  // link stays null for the other forms; here it offers the mode that isn't active.
  if (form == GateForm::parent) {
    const Pair& link = parent_.mode == ParentMode::in ? text::kToSignUp : text::kToSignIn;
    json["link"] = gateText(link.en, link.zh);
  }
  return json;
}

// Draws from shown_ rather than from screen(), because shown_ is the screen whose forms changed()
// has already reset. The fields depend on the screen: the workspace carries nothing but its name.
Json SignInGate::viewModel() const {
  const std::string lang(base::langCode(lang_));
  switch (shown_) {
    case GateScreen::workspace:
      return {{"screen", "workspace"}};
    case GateScreen::loading:
      return {{"screen", "loading"},
              {"lang", lang},
              {"text", gateText(text::kLoading.en, text::kLoading.zh)}};
    case GateScreen::signIn:
      return {{"screen", "signin"},
              {"lang", lang},
              {"logo", "🤖"},
              {"title", "Wirelet"},
              {"tabs",
               {{{"value", "kid"},
                 {"label", gateText(text::kKidTab.en, text::kKidTab.zh)},
                 {"on", tab_ == GateTab::kid}},
                {{"value", "parent"},
                 {"label", gateText(text::kParentTab.en, text::kParentTab.zh)},
                 {"on", tab_ == GateTab::parent}}}},
              {"form", formJson(tab_ == GateTab::kid ? GateForm::kid : GateForm::parent)}};
    case GateScreen::parentSetup:
      break;
  }
  // Parent setup reports itself as loading until reloadSetup() has finished once, since before its
  // answer it isn't known whether to offer the create form.
  if (!setup_.loaded)
    return {{"screen", "loading"},
            {"lang", lang},
            {"text", gateText(text::kLoading.en, text::kLoading.zh)}};
  // create and family start as null and exactly one is filled below, which tells the page which
  // half to draw.
  Json setup = {{"screen", "setup"},
                {"lang", lang},
                {"title", gateText(text::kSetupTitle.en, text::kSetupTitle.zh)},
                {"email", session_ && session_->email ? *session_->email : std::string()},
                {"signOut", gateText(text::kSignOut.en, text::kSignOut.zh)},
                {"create", nullptr},
                {"family", nullptr}};
  if (!setup_.family) {
    setup["create"] = {{"note", gateText(text::kCreateNote.en, text::kCreateNote.zh)},
                       {"form", formJson(GateForm::family)}};
    return setup;
  }
  Json kids = Json::array();
  for (const Json& child : setup_.children) {
    const Json* id = base::member(child, "id");
    // Ids reach the page as text: a string is used as it stands and another kind is dumped, so the
    // number 7 becomes "7", while a missing id becomes an empty string.
    kids.push_back({{"id", id != nullptr ? (id->is_string() ? id->get<std::string>() : id->dump())
                                         : std::string()},
                    {"name", base::jsText(base::member(child, "name"))}});
  }
  // Must be read before kids is moved into the object below; afterwards it could look empty.
  const bool none = kids.empty();
  setup["family"] = {{"codeLabel", gateText(text::kCodeLabel.en, text::kCodeLabel.zh)},
                     {"code", base::jsText(base::member(*setup_.family, "family_code"))},
                     {"caption", gateText(text::kCodeCaption.en, text::kCodeCaption.zh)},
                     {"kids", std::move(kids)},
                     {"empty", none ? Json(gateText(text::kNoKids.en, text::kNoKids.zh)) : Json()},
                     {"subhead", gateText(text::kAddKidHead.en, text::kAddKidHead.zh)},
                     {"form", formJson(GateForm::add)}};
  return setup;
}

}  // namespace wirelet::accounts
