// The steps several families of commands share: the rules that refuse placing an object, the
// offer to propagate a new member to the instances of its owner, Paste's creation of what a
// copy-as command held, the message of a failed export, and the walk from hit to hit of Find...
// and Execute Query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "view/command_services.h"

namespace kvo {

// The refusal of a reference or an inclusion that would close a ring.
inline constexpr std::u16string_view kCircularReference = u"Can't add circular reference";

// ---- placement rules (placement.cpp) ---------------------------------------------------------
// True (after its message) when the class/instance hierarchy is shown.
bool clsHierarchyGuard(CommandServices& view);
// True when placing an object of ObjType k based on x under t is refused.
bool checkPropertyChild(CommandServices& view, ObjectRecord* t, ObjectRecord* x, uint32_t k);
// True (after its message) when an inclusion of target placed under t would close a ring of
// inclusions.
bool inclusionRingGuard(CommandServices& view, ObjectRecord* t, ObjectRecord* target);
// Asks whether member, new in its owner, goes to the owner's instances too, and puts it there.
void offerPropagation(CommandServices& view, ObjectRecord* member);

// ---- creation (cmd_create.cpp) ---------------------------------------------------------------
// Paste of what a copy-as command of ClipMode mode held, under target.
void pasteCreation(CommandServices& view, int mode, ObjectRecord* held, ObjectRecord* target);

// ---- exports (cmd_exchange.cpp) --------------------------------------------------------------
// The message of a failed export ("Failed XML export"), naming a target that is not a regular
// file, which no export replaces.
std::u16string exportFailure(std::u16string_view failure, int result, const std::string& path);

// ---- the walk from hit to hit (cmd_find.cpp) -------------------------------------------------
// Shows a hit and asks beside it whether to go on, true for Yes.
bool askFindNext(CommandServices& view, ObjectRecord* hit, std::u16string_view caption);
// When the walk ends without a stop: says that there was no hit, or no more.
void sayHitsEnded(CommandServices& view, bool anyShown, std::u16string_view caption);

}  // namespace kvo
