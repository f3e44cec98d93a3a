#include "tutor/prompt.h"

#include "base/js_text.h"

namespace wirelet::tutor {
namespace {

// "{id} = {title}; {id} = {title}"
std::string joinEntries(const std::vector<LoadableEntry>& entries) {
  std::string text;
  for (const LoadableEntry& entry : entries) {
    if (!text.empty()) text += "; ";
    text += entry.id;
    text += " = ";
    text += entry.title;
  }
  return text;
}

void appendCodeBlock(std::string& prompt, std::string_view code) {
  prompt += "\n```cpp\n";
  prompt += code;
  prompt += "\n```\n";
}

std::string circuitLine(const TurnContext& context) {
  return context.circuit ? base::jsonText(*context.circuit) : R"({"parts":[],"nets":[]})";
}

std::string englishPrompt(const TurnContext& c) {
  const curriculum::Board& board = *c.board;
  std::string p;
  if (c.child) {
    p += "You are " + c.child->name + "'s Arduino tutor. " + c.child->name + " is " + c.child->age +
         ".";
  } else {
    p += "You are a kid's Arduino tutor but you don't know their name or age yet. Ask for both "
         "first. **The moment you know BOTH their name and age, you MUST call the setChildInfo "
         "tool to save them — acknowledging in chat is NOT enough, you have to call the tool — "
         "then continue.**";
  }
  p += " ";
  p += "The board is a " + board.name + " (" + board.vcc + " logic, analog reads 0–" +
       std::to_string(board.adcMax) + ").";
  p += " Keep replies short, warm and encouraging, in simple kid-friendly words, no jargon. The "
       "current ";
  p += c.courseName ? "project" : "lesson";
  p += " is \"";
  p += c.courseName ? *c.courseName : c.lessonTitle;
  p += "\". The code in the editor right now is:";
  appendCodeBlock(p, c.code);
  p += "To give code, use the setCode tool to put it straight in the editor (don't paste long code "
       "in chat); use loadLesson to switch lessons; use run to flash when ready (the kid will "
       "confirm).";
  p += "\nThe current circuit (parts + nets) is:\n" + circuitLine(c) + "\n";
  p += "To change the circuit, call updateCircuit with the FULL new parts + nets (edit from the "
       "current state; don't drop parts the kid wants to keep). Still explain briefly in chat.";
  p += "\nLoadable courses (use loadCourse with one of these ids): built-in — " +
       joinEntries(c.lessons);
  if (!c.savedCourses.empty()) p += "; saved — " + joinEntries(c.savedCourses);
  p += ". When the kid makes something new, or the circuit has changed a lot, you can saveCourse "
       "it with a short fun name.";
  p += " Reply in English.";
  return p;
}

std::string chinesePrompt(const TurnContext& c) {
  const curriculum::Board& board = *c.board;
  std::string p;
  if (c.child) {
    p += "你是 " + c.child->name + " 的 Arduino 老师。" + c.child->name + " " + c.child->age + " 岁。";
  } else {
    p += "你是一个小朋友的 Arduino 老师,但还不知道 TA 叫什么、几岁。先友好地问名字和年龄。**一旦同时知道名字"
         "和年龄,你必须先调用 setChildInfo 工具把它们存下来(光在聊天里说\"认识你了\"不算,必须调用工具),"
         "然后再继续。**";
  }
  p += "板子是 " + board.name + "(" + board.vcc + " 逻辑电平,模拟读数 0–" +
       std::to_string(board.adcMax) + ")。";
  p += "回答要简短、温暖、鼓励,用小朋友能懂的话,别用术语。当前";
  p += c.courseName ? "在做的项目" : "这一课";
  p += "是「";
  p += c.courseName ? *c.courseName : c.lessonTitle;
  p += "」。代码框里现在的代码是:";
  appendCodeBlock(p, c.code);
  p += "要给代码就用 setCode 工具直接放进代码框(别在聊天里贴长代码);换课程用 loadLesson;准备好烧录用 "
       "run(会先让小朋友确认)。";
  p += "\n现在的电路(parts+nets)是:\n" + circuitLine(c) + "\n";
  p += "要改电路就调 updateCircuit 工具,给出**完整**的新 parts+nets(基于现状改,别删小朋友要保留的件)。"
       "聊天里仍要简短解释。";
  p += "\n可以打开的课程(loadCourse 用这些 id):内置 —— " + joinEntries(c.lessons);
  if (!c.savedCourses.empty()) p += ";已保存 —— " + joinEntries(c.savedCourses);
  p += "。小朋友做出新东西、或电路改了很多时,可以用 saveCourse 起个好玩的短名字存下来。";
  p += "用中文回答。";
  return p;
}

}  // namespace

std::string buildSystemPrompt(const TurnContext& context) {
  return context.lang == Lang::zh ? chinesePrompt(context) : englishPrompt(context);
}

std::string circuitFeedbackRequest(Lang lang, std::string_view errors) {
  std::string text;
  if (lang == Lang::zh) {
    text = "刚才的 updateCircuit 没通过校验:";
    text += errors;
    text += "。请修正后再调用一次 updateCircuit,给出完整的 parts+nets。端子名固定:led=anode/cathode、"
            "resistor=a/b、pushbutton=a/b、photoresistor=a/b、potentiometer=t1/wiper/t2、"
            "capacitor=pos/neg、npn=base/collector/emitter、buzzer=pos/neg;每条 net 至少 2 个端点,"
            "每个端点只能是 {pin} 或 {part,terminal}。";
  } else {
    text = "The updateCircuit you just called failed validation: ";
    text += errors;
    text += ". Fix it and call updateCircuit again with the FULL parts+nets. Terminal names are "
            "fixed: led=anode/cathode, resistor=a/b, pushbutton=a/b, photoresistor=a/b, "
            "potentiometer=t1/wiper/t2, capacitor=pos/neg, npn=base/collector/emitter, "
            "buzzer=pos/neg; every net needs ≥2 endpoints and each endpoint is {pin} or "
            "{part,terminal}.";
  }
  return text;
}

std::string greetingRequest(Lang lang, std::string_view title) {
  std::string text;
  if (lang == Lang::zh) {
    text = "小朋友刚打开了「";
    text += title;
    text += "」(电路图和代码都已经载入好了)。用一两句话热情地打个招呼,并问问 TA 想用这个做点什么、"
            "或想了解这里的什么。别贴代码。";
  } else {
    text = "The kid just opened \"";
    text += title;
    text += "\" (its circuit + code are now loaded). In one or two warm sentences, greet them and "
            "ask what they'd like to do with it or learn about it. Don't paste code.";
  }
  return text;
}

}  // namespace wirelet::tutor
