#include "platform/WaylandSession.h"
#include "toolkit/Application.h"
#include "untMain.h"

#include <QIcon>

int main(int argc, char** argv)
{
    platform::ChooseQtPlatformForSession();
    toolkit::TApplication application(argc, argv);
    application.setWindowIcon(TfrmMain::ProgramIcon());

    TfrmMain::Environment environment;
#ifdef SNIPWELL_FIXED_API_BASE
    // The test build talks to the loopback service that the desktop tests run.
    environment.apiBaseAddress = SNIPWELL_FIXED_API_BASE;
#endif
    TfrmMain frmMain(environment);
    QObject::connect(&frmMain, &TfrmMain::Closed, &application, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    frmMain.show();
    return application.exec();
}
