/*
 * Reads the Windows high-contrast setting and calls back before returning, or not at all if the
 * query fails.
 */
#include "platform/contrast.h"

#include <windows.h>

namespace platform {

void askHighContrast(QObject* context, std::function<void(bool)> answer)
{
    if (!context)
        return;
    HIGHCONTRASTW setting{};
    // Windows requires the structure's size here before the query.
    setting.cbSize = sizeof(setting);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(setting), &setting, 0))
        return;
    answer((setting.dwFlags & HCF_HIGHCONTRASTON) != 0);
}

} // namespace platform
