#pragma once

// The sign-in and parent screens' own words and fields, in both languages: shared by the gate's
// state machine (what it says after an action) and its view (what the page draws).

#include <string_view>

#include "accounts/sign_in_gate.h"

namespace wirelet::accounts::gate {

struct Pair {
  std::string_view en, zh;
};

// The texts of these screens; they stay out of the workspace's catalogue.
namespace text {
inline constexpr Pair kLoading{"Loading…", "加载中…"};
inline constexpr Pair kKidTab{"I'm a kid", "我是小朋友"};
inline constexpr Pair kParentTab{"Parent", "家长"};
inline constexpr Pair kLetsGo{"Let's go ▶", "开始 ▶"};
inline constexpr Pair kLoggingIn{"Logging in…", "登录中…"};
inline constexpr Pair kKidFailed{"Hmm, that didn't work. Check the code, name and PIN.",
                                 "没成功，检查一下家庭码、名字和 PIN。"};
inline constexpr Pair kSignIn{"Sign in", "登录"};
inline constexpr Pair kCreateAccount{"Create account", "注册"};
inline constexpr Pair kBusy{"…", "…"};
inline constexpr Pair kToSignUp{"New here? Create an account", "第一次？注册一个"};
inline constexpr Pair kToSignIn{"Have an account? Sign in", "已有账号？去登录"};
inline constexpr Pair kAccountCreated{
    "Account created. If email confirmation is on, check your inbox, then sign in.",
    "账号已创建。若开了邮箱确认，去收件箱确认后再登录。"};
inline constexpr Pair kSetupTitle{"Parent setup", "家长设置"};
inline constexpr Pair kSignOut{"Sign out", "退出"};
inline constexpr Pair kCreateNote{"Let's create your family. You'll add your kids next.",
                                  "先建一个家庭，下一步添加小朋友。"};
inline constexpr Pair kCreateFamily{"Create family", "创建家庭"};
inline constexpr Pair kDefaultFamilyName{"My family", "我的家庭"};
inline constexpr Pair kCodeLabel{"Family code", "家庭码"};
inline constexpr Pair kCodeCaption{"kids log in with this", "小朋友用它登录"};
inline constexpr Pair kNoKids{"No kids yet — add one below.", "还没有小朋友 —— 在下面添加。"};
inline constexpr Pair kAddKidHead{"Add a kid", "添加小朋友"};
inline constexpr Pair kAddKid{"Add kid", "添加"};
}  // namespace text

// One field of a form as the page draws it.
struct FieldSpec {
  std::string_view key;
  Pair label;
  Pair placeholder;
  std::string_view type;       // text, email, password
  std::string_view inputMode;  // the on-screen keyboard asked for; empty for the usual one
  std::string_view capitalize;
};

inline constexpr FieldSpec kKidFields[] = {
    {"code", {"Family code", "家庭码"}, {"ABC123", "ABC123"}, "text", "", "characters"},
    {"name", {"Your name", "你的名字"}, {"Tovin", "Tovin"}, "text", "", ""},
    {"pin", {"PIN", "PIN"}, {"••••••", "••••••"}, "password", "numeric", ""},
};
inline constexpr FieldSpec kParentFields[] = {
    {"email", {"Email", "邮箱"}, {"parent@example.com", "parent@example.com"}, "email", "", ""},
    {"password", {"Password", "密码"}, {"••••••••", "••••••••"}, "password", "", ""},
};
inline constexpr FieldSpec kFamilyFields[] = {
    {"name", {"Family name", "家庭名称"}, {"The Brenwick family", "Brenwick 家"}, "text", "", ""},
};
inline constexpr FieldSpec kAddFields[] = {
    {"name", {"Name", "名字"}, {"Tovin", "Tovin"}, "text", "", ""},
    {"pin",
     {"PIN (6–8 digits)", "PIN（6–8 位数字）"},
     {"••••••", "••••••"},
     "password",
     "numeric",
     ""},
};

constexpr std::string_view formId(GateForm form) {
  switch (form) {
    case GateForm::kid:
      return "kid";
    case GateForm::parent:
      return "parent";
    case GateForm::family:
      return "family";
    case GateForm::add:
      return "add";
  }
  return "";
}

}  // namespace wirelet::accounts::gate
