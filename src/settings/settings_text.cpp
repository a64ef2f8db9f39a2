#include "settings/settings_text.h"

#include <cstdint>
#include <span>
#include <vector>

#include "resources/double_byte.h"
#include "resources/number_text.h"
#include "script/persistent_variables.h"
#include "script/variables.h"

namespace tsumugi::settings {
namespace {

// How a field is written and read.
enum class Form {
  Decimal,      // signed decimal
  Megabytes,    // bytes in the record, whole megabytes in the file
  ActivityBit,  // bit 0 written; the read value is ORed in
  Text,         // engine text, as it is
  Colour,       // "0x" + upper-case hexadecimal
};

struct Field {
  std::string_view key;
  Form form;
  int32_t GameSettings::*number = nullptr;
  uint32_t GameSettings::*colour = nullptr;
  std::string GameSettings::*text = nullptr;
};

#define DECIMAL(name)                         \
  Field {                                     \
#name, Form::Decimal, &GameSettings::name \
  }
#define COLOUR(name)                                  \
  Field {                                             \
#name, Form::Colour, nullptr, &GameSettings::name \
  }

// The keys from StartingSetUp to FadeVolDown, in the file's order.
const Field kFields[] = {
    DECIMAL(StartingSetUp),
    DECIMAL(ResolutionWindow),
    DECIMAL(Resolution),
    DECIMAL(FullScreen),
    DECIMAL(ScreenAspect),
    DECIMAL(FullMode),
    DECIMAL(WindowWidth),
    DECIMAL(WindowHeight),
    DECIMAL(WindowChange),
    DECIMAL(WindowMenu),
    DECIMAL(MenuLock1),
    DECIMAL(WindowPos),
    DECIMAL(WindowMost),
    DECIMAL(ClientLeft),
    DECIMAL(ClientTop),
    DECIMAL(CacheAutoSize),
    Field{"CacheMaxSize", Form::Megabytes, &GameSettings::CacheMaxSize},
    DECIMAL(LookaHead),
    DECIMAL(HardwareVertex),
    DECIMAL(VertexShader),
    DECIMAL(PixelShader),
    DECIMAL(Interpolation),
    DECIMAL(TextureMax),
    DECIMAL(TexturePow2),
    DECIMAL(TextureSquare),
    DECIMAL(MipMap),
    DECIMAL(ColorMode),
    DECIMAL(ColorBlend),
    DECIMAL(VSyncWait),
    DECIMAL(LimitFPS),
    DECIMAL(MMX),
    DECIMAL(SSE),
    DECIMAL(SSE2),
    DECIMAL(Thread),
    DECIMAL(PowerSaver),
    DECIMAL(TaskTray),
    Field{"SystemActive", Form::ActivityBit, &GameSettings::SystemActive},
    DECIMAL(CursorClear),
    DECIMAL(CursorMove),
    DECIMAL(EffectSkip),
    DECIMAL(EffectCancel),
    DECIMAL(ConfirmSave),
    DECIMAL(ConfirmLoad),
    DECIMAL(ConfirmQSave),
    DECIMAL(ConfirmQLoad),
    DECIMAL(ConfirmMove),
    DECIMAL(ConfirmDelete),
    DECIMAL(ConfirmBack),
    DECIMAL(ConfirmNext),
    DECIMAL(ConfirmFormat),
    DECIMAL(ConfirmReplay),
    DECIMAL(ConfirmTitle),
    DECIMAL(ConfirmExit),
    DECIMAL(TextSpeed),
    DECIMAL(MessageClick),
    DECIMAL(AutoWait),
    DECIMAL(AutoChar),
    DECIMAL(PointWait),
    DECIMAL(MessageFade),
    DECIMAL(AlreadyReadSkip),
    DECIMAL(AlreadyReadAutoSkip),
    DECIMAL(AlreadyReadMoment),
    DECIMAL(SelectSkipMode),
    DECIMAL(SelectAutoMode),
    Field{"FontFile", Form::Text, nullptr, nullptr, &GameSettings::FontFile},
    DECIMAL(FontStyle),
    COLOUR(FontColor1),
    COLOUR(FontColor2),
    COLOUR(FontColor3),
    DECIMAL(WindowAlpha),
    DECIMAL(HardwareSound),
    DECIMAL(StreamBufferSize),
    DECIMAL(GlobalFocus),
    DECIMAL(MasterVolume),
    DECIMAL(MasterMute),
    DECIMAL(MovieVolume),
    DECIMAL(MovieMute),
    DECIMAL(BgmVolume),
    DECIMAL(BgmMute),
    DECIMAL(SeVolume),
    DECIMAL(SeMute),
    DECIMAL(SysSeVolume),
    DECIMAL(SysSeMute),
    DECIMAL(VoVolume),
    DECIMAL(VoMute),
    DECIMAL(SysVoVolume),
    DECIMAL(SysVoMute),
    DECIMAL(VoiceCancel),
    DECIMAL(VoiceWait),
    DECIMAL(BgmVolDown),
    DECIMAL(BgmMax),
    DECIMAL(BgmMin),
    DECIMAL(SeVolDown),
    DECIMAL(SeMax),
    DECIMAL(SeMin),
    DECIMAL(FadeVolDown),
};

#undef DECIMAL
#undef COLOUR

constexpr int kMegabyteShift = 20;

std::string fieldValue(const Field& f, const GameSettings& s) {
  switch (f.form) {
    case Form::Decimal:
      return itos10(s.*f.number);
    case Form::Megabytes:
      return itos10(s.*f.number / (int32_t{1} << kMegabyteShift));
    case Form::ActivityBit:
      return itos10(s.*f.number & 1);
    case Form::Text:
      return s.*f.text;
    case Form::Colour:
      return "0x" + itos16(static_cast<int32_t>(s.*f.colour));
  }
  return {};
}

// A settings number: blanks, one sign, then decimal digits up to the first other byte, wrapping
// at 32 bits. A value that is not a number ("abc") reads as 0, not as the sum of letter digits.
int32_t readSettingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return static_cast<int32_t>(negative ? 0u - value : value);
}

void storeField(const Field& f, const std::string& element, GameSettings& s) {
  switch (f.form) {
    case Form::Decimal:
      s.*f.number = readSettingNumber(element);
      break;
    case Form::Megabytes:
      // The record holds bytes in 32 bits; the multiplication wraps like the field does.
      s.*f.number =
          static_cast<int32_t>(static_cast<uint32_t>(readSettingNumber(element)) << kMegabyteShift);
      break;
    case Form::ActivityBit:
      s.*f.number |= readSettingNumber(element);
      break;
    case Form::Text:
      s.*f.text = limitText(element);
      break;
    case Form::Colour:
      // The "0x" in front is skipped as two characters, whatever they are.
      s.*f.colour = static_cast<uint32_t>(
          stoi16(std::string_view(element).substr(std::min<size_t>(2, element.size()))));
      break;
  }
}

// Paths are written with '/' separators; the second byte of a double-byte character is never
// taken for a backslash.
std::string withSlashes(std::string_view path) {
  std::string out(path);
  for (size_t i = findSingleByte(out, '\\'); i != std::string::npos;
       i = findSingleByte(out, '\\', i + 1)) {
    out[i] = '/';
  }
  return out;
}

void restoreSaveProtect(const KeyValueText::Elements& elements, GameSettings& s) {
  // A shorter list cannot say which flags it meant: the current flags stay.
  if (elements.size() < kSaveProtectFlags) return;
  for (int i = 0; i < kSaveProtectFlags; ++i) {
    s.saveProtect[static_cast<size_t>(i)] =
        readSettingNumber(elements[static_cast<size_t>(i)]) != 0 ? 1 : 0;
  }
}

}  // namespace

std::string buildSettingsText(const GameSettings& s, uint32_t totalSeconds,
                              const script::VariableStore& variables) {
  std::string text = "TotalTime = " + itos16(static_cast<int32_t>(totalSeconds));
  for (const Field& f : kFields) {
    text += "\r\n";
    text += f.key;
    text += " = ";
    text += fieldValue(f, s);
  }
  text += "\r\n";
  text += "CursorFile = " + withSlashes(s.CursorFile) + "\r\n";
  text += "WallPaper = " + withSlashes(s.WallPaper) + "\r\n";
  text += "saveProtect=";
  for (uint8_t flag : s.saveProtect) text += flag != 0 ? "1," : "0,";
  text += "\r\nInteger=";
  variables.forEachInt("s_", [&](const std::string& name, int32_t value) {
    text += script::integerItem(name, value) + ",";
  });
  text += "\r\nString=";
  variables.forEachString("s_", [&](const std::string& name, const std::string& value) {
    text += script::stringItem(name, value) + ",";
  });
  text += "\r\n";
  return text;
}

std::vector<std::string> applySettingsText(const KeyValueText& text, GameSettings& s,
                                           SettingsSource source,
                                           script::VariableStore& variables) {
  std::vector<std::string> problems;
  if (const std::string* total = text.first("TotalTime")) {
    s.TotalTime = static_cast<uint32_t>(stoi16(*total));
  }
  for (const Field& f : kFields) {
    if (const std::string* element = text.first(f.key)) storeField(f, *element, s);
  }
  if (const std::string* cursor = text.first("CursorFile")) s.CursorFile = limitText(*cursor);
  if (const std::string* wallPaper = text.first("WallPaper")) s.WallPaper = limitText(*wallPaper);
  if (source != SettingsSource::OwnFile) return problems;

  if (const auto* flags = text.find("saveProtect")) restoreSaveProtect(*flags, s);
  // Every line of a repeated key is read, in order, so a damaged repeat cannot hide the items
  // of the line before it.
  for (const auto& line : text.findAll("Integer")) {
    for (const std::string& element : line) {
      if (!script::restoreIntegerItem(element, variables)) {
        problems.push_back("the Integer item \"" + boundedQuote(element) +
                           "\" is damaged and was skipped");
      }
    }
  }
  for (const auto& line : text.findAll("String")) {
    for (const std::string& element : line) {
      if (!script::restoreStringItem(element, variables)) {
        problems.push_back("the String item \"" + boundedQuote(element) +
                           "\" is damaged and was skipped");
      }
    }
  }
  return problems;
}

}  // namespace tsumugi::settings
