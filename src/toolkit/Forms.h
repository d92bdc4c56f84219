#pragma once

class QDialog;
class QWidget;

namespace toolkit
{

enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

// Runs the dialog modally; the close box, Alt+F4 and the window menu's Close give mrCancel.
int ShowModal(QDialog& dialog);

// Destroys the window once the event loop has finished the current event.
void Release(QWidget* window);

} // namespace toolkit
