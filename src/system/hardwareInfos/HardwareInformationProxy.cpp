/*
 * Fills the machine summary: collect() hands the record to the platform's collector, and the two
 * steps shared by collectors supply the configured system name and the disk capacity.
 */
#include "system/hardwareInfos/HardwareInformationProxy.h"

#include "core/TextConversion.h"
#include "core/config/Logger.h"
#include "core/config/VantorConfiguration.h"
#include "system/FilesystemUtility.h"

#include <boost/filesystem/operations.hpp>

#include <exception>

namespace Vantor {

void HardwareInformationAbstract::collectOperatingSystem()
{
    LOG_INFO(L"\t->collectOperatingSystem");
    record_->osName = wideToUtf8(VantorConfiguration::getInstance()->getProperty(L"OS_NAME"));
}

void HardwareInformationAbstract::collectDiskSpace()
{
    // The size is that of the whole volume holding the working directory; this overload of space()
    // throws when it cannot be read.
    record_->diskCapacity = boost::filesystem::space(FilesystemUtility::workingDirectory()).capacity;
}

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
