#include "toolkit/Forms.h"

#include <QDialog>

namespace toolkit
{

int ShowModal(QDialog& dialog)
{
    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    return result == QDialog::Rejected ? mrCancel : result;
}

void Release(QWidget* window)
{
    if (window)
        window->deleteLater();
}

} // namespace toolkit
