// Command and control ids of the view. They key the actions of the desktop shell and the
// `do` steps of the headless front-end, so they never change.
#pragma once

namespace kvo::cmd {

// File menu.
inline constexpr int kExportXml = 32784;
inline constexpr int kExportJson = 32818;
inline constexpr int kImportJson = 32820;
inline constexpr int kImportCsv = 32827;
inline constexpr int kNewDb = 32780;
inline constexpr int kOpenDb = 32775;
inline constexpr int kSave = 57603;
inline constexpr int kExit = 57665;
// Edit menu.
inline constexpr int kAddFolder = 32793;
inline constexpr int kTogglePropType = 32809;
inline constexpr int kInstance = 32789;
inline constexpr int kAlias = 32813;
inline constexpr int kPropVirtual = 32791;
inline constexpr int kPropStatic = 32801;
inline constexpr int kObjectRef = 32790;
inline constexpr int kInclusionRef = 32792;
inline constexpr int kCut = 57635;
inline constexpr int kCopy = 57634;
inline constexpr int kPaste = 57637;
inline constexpr int kPasteX = 32817;
inline constexpr int kEditQty = 32803;
inline constexpr int kEditData = 32816;
inline constexpr int kFind = 32783;
inline constexpr int kFindPropInClass = 32808;
inline constexpr int kFindPropInParent = 32802;
// Opens the label editor on the selected item, as F2 in the tree does.
inline constexpr int kRename = 32826;
// Tools menu.
inline constexpr int kHierarchyParChild = 32800;
inline constexpr int kHierarchyClsInst = 32799;
inline constexpr int kShowIcons = 32804;
inline constexpr int kShowProperties = 32798;
inline constexpr int kShowClassAndId = 32788;
inline constexpr int kShowDebugInfo = 32773;
inline constexpr int kShowNavButtons = 32787;
inline constexpr int kSortTree = 32797;
inline constexpr int kRollupStats = 32782;
inline constexpr int kCascadePropagate = 32815;
inline constexpr int kNewQuery = 32823;
inline constexpr int kExecuteQuery = 32814;
inline constexpr int kFindAll = 32824;
inline constexpr int kExportTableCsv = 32819;
inline constexpr int kWhereUsed = 32821;
inline constexpr int kBillOfMaterials = 32822;
inline constexpr int kShowStructure = 32830;
inline constexpr int kDbInfo = 32781;
inline constexpr int kOptimizeDb = 32805;
inline constexpr int kResizeDb = 32806;
// Help menu.
inline constexpr int kUserGuide = 32825;
inline constexpr int kAbout = 57664;
// Tool bar only.
inline constexpr int kToolInstance = 32772;
inline constexpr int kToolProperty = 32810;
inline constexpr int kToolReference = 32811;
inline constexpr int kToolIncludeRef = 32812;
inline constexpr int kDelete = 32771;
// The accelerator bound to the framework (Ctrl+Z), without a handler.
inline constexpr int kUndo = 57643;
inline constexpr int kRedo = 57644;
// Controls of the form.
inline constexpr int kTreeControl = 1000;
inline constexpr int kValueListControl = 1001;
inline constexpr int kApplyButton = 1041;
inline constexpr int kTableControl = 1010;
inline constexpr int kNavCls = 1027;
inline constexpr int kNavFirstInst = 1035;
inline constexpr int kNavPrevInst = 1032;
inline constexpr int kNavNextInst = 1033;
inline constexpr int kNavParent = 1028;
inline constexpr int kNavFirstChild = 1029;
inline constexpr int kNavPrevSibling = 1030;
inline constexpr int kNavNextSibling = 1031;

}  // namespace kvo::cmd
