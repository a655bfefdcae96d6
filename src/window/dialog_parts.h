// Parts the program's small dialogs share.
#pragma once

class QDialog;
class QDialogButtonBox;
class QLabel;
class QWidget;

namespace kelvane {

// A label for what is wrong with a dialog's values: plain text in red, empty
// until something is; wrapped unless it must keep its columns (a caret under
// a character).
QLabel* problemLabel(QWidget* parent, bool wrap = true);
// OK and Cancel, accepting and rejecting `dialog`.
QDialogButtonBox* okCancelButtons(QDialog* dialog);

} // namespace kelvane
