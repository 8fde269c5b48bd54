// commands/ is the commands of the menus, the tool bar and the tree's context menu, one file per
// family. A command reaches the view only through CommandServices (view/command_services.h):
// nothing here includes KvoView. It may use storage/, objmodel/, interchange/ and that
// interface with the view's control interfaces and tables; the front-ends hand runCommand to the
// view they make.
//
// Each command acts on the selected object, asks what it needs through the dialogs and the
// message boxes, changes the database and shows the change in the tree through the services.
// None of them commits: the front-end makes the action durable after it (commitChanges), except
// where a command ends in a step of its own (Save, Undo, Redo).
#pragma once

#include "view/command_services.h"

namespace kvo {

// Runs the command id of the menus, the tool bar or the context menu on the view, without its
// enable rule (the view checks it); false when id is none of these commands.
bool runCommand(CommandServices& view, int id);

// ---- the clipboard (cmd_clipboard.cpp) ------------------------------------------------------
void cutOrCopy(CommandServices& view, bool cut);
void paste(CommandServices& view);
void pasteX(CommandServices& view);

// ---- creation (cmd_create.cpp) ---------------------------------------------------------------
// The copy-as commands: the selected object held for Paste to make an object of ClipMode mode.
void copyAs(CommandServices& view, int mode);
void addFolder(CommandServices& view);
void togglePropertyType(CommandServices& view);

// ---- delete (cmd_delete.cpp) -----------------------------------------------------------------
void deleteSelected(CommandServices& view);

// ---- find (cmd_find.cpp) ---------------------------------------------------------------------
void find(CommandServices& view);
// Every hit of the search the "FIND" dialog asks for, in a list from which one is shown.
void findAll(CommandServices& view);
void findProperty(CommandServices& view, bool inClass);

// ---- queries (cmd_query.cpp) -----------------------------------------------------------------
// A stored query made in the "New Query" dialog under the selected folder.
void newQuery(CommandServices& view);
void executeQuery(CommandServices& view);

// ---- values (cmd_values.cpp) -----------------------------------------------------------------
void editQty(CommandServices& view);
void editData(CommandServices& view);
void cascadePropagate(CommandServices& view);

// ---- reports (cmd_reports.cpp) ---------------------------------------------------------------
void rollupStats(CommandServices& view);
// Every object that refers to the selected one, in a list from which one is shown.
void showWhereUsed(CommandServices& view);
// The leaf parts of the selected assembly with their total quantities, in a table that can be
// saved as CSV.
void showBillOfMaterials(CommandServices& view);

// ---- the drawings (cmd_structure.cpp) --------------------------------------------------------
// The assembly of the selected object and the class model of the selected folder (of every user
// class when it is no folder) in the "Structure" window; clicking a node there selects its
// object in the tree.
void showStructure(CommandServices& view);

// ---- exports and imports (cmd_exchange.cpp) --------------------------------------------------
void exportToXml(CommandServices& view);
void exportToJson(CommandServices& view);
// The objects of a JSON file chosen by the user, made under the selected object.
void importFromJson(CommandServices& view);
// The property table as shown, into the file the user chooses (V_I.csv proposed).
void exportTableToCsv(CommandServices& view);

// ---- the CSV import (cmd_import.cpp) ---------------------------------------------------------
// The rows of a CSV file chosen by the user made instances of the selected class, or of the
// class whose instances the selected folder holds.
void importFromCsv(CommandServices& view);

// ---- the database (cmd_database.cpp) ---------------------------------------------------------
void newDatabase(CommandServices& view);
void openChosenDatabase(CommandServices& view);
void saveDatabase(CommandServices& view);
void dbInfo(CommandServices& view);
void optimizeDb(CommandServices& view);
void resizeDb(CommandServices& view);

// ---- the history (cmd_history.cpp) -----------------------------------------------------------
// Undo or Redo of the last step: the tree shows its changes as a command's, and the object the
// step worked on is shown after an undo, the one shown when it was done after a redo (else the
// one selected).
void undoOrRedo(CommandServices& view, bool redo);

}  // namespace kvo
