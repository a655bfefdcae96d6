// kelvane-cli report, the drawing half: built into the picture module.
#include "cli/plot_module.h"

#include "report/report_file.h"

extern "C" Q_DECL_EXPORT int kelvane_report(const KelvaneReportRequest& request) {
    return kelvane::report::writeReportFile(request);
}
