// The program's pictures: the tool bar buttons, the six tree icons and the program's icon,
// drawn as SVG files in resources/ and compiled into the program.
//
// Each picture is rendered from its drawing at the exact size and device-pixel ratio it is
// shown at, so it stays sharp on high-density screens. A picture that cannot be found gives
// a null icon.
#pragma once

#include <QIcon>
#include <string_view>

namespace kvo {

// The tool bar picture named by the command table ("cube", "ball", "arrow", ...).
QIcon toolbarPicture(std::u16string_view image);
// The tree icon of an index of the view's icon list (TreeIcon).
QIcon treeIcon(int index);
QIcon programIcon();

}  // namespace kvo
