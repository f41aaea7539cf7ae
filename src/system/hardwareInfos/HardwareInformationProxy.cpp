#include "system/hardwareInfos/HardwareInformationProxy.h"

#include "core/config/Logger.h"

#include <exception>

namespace Vantor {

void HardwareInformationProxy::collect()
{
    LOG_DEBUG(L"Start de la recuparation d'infos materielles");
    std::unique_ptr<HardwareInformationAbstract> collector = makePlatformCollector(this);
    try {
        collector->collect();
    } catch (const std::exception&) {
        LOG_ERROR(L"La recuperation des infos materielles a echouee");
    }
}

} // namespace Vantor
