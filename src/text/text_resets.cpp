#include "text/text_resets.h"

#include "text/already_read.h"
#include "text/backlog.h"
#include "text/message_window.h"
#include "text/text_fonts.h"

namespace tsumugi::text {
namespace {

constexpr core::ModuleReset kTextResets[] = {
    // A page still open on the console gets its line end.
    {"message window",
     [] {
       printPage(true);
       resetMessageWindow();
     }},
    {"backlog", resetBacklog},
    {"already read", resetAlreadyRead},
    // The glyph strings close their faces before the FreeType library goes.
    {"fonts and glyphs", resetTextFonts},
};

}  // namespace

std::span<const core::ModuleReset> textResets() {
  return kTextResets;
}

}  // namespace tsumugi::text
