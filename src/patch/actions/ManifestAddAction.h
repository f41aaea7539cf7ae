/*
 * Declares the action that installs one extracted file, carrying the two names and the expected
 * CRC from parsing to execution.
 */
#pragma once

#include "patch/ManifestAction.h"

#include <cstdint>
#include <string>

namespace Vantor {

// Installs a file that the archive brings, replacing the installed one.
class ManifestAddAction : public ManifestAction {
public:
    ManifestAddAction(std::wstring nameFrom, std::wstring nameTo, uint32_t crc);

    // Gives null, after logging, when a name or the CRC can't be read from the element.
    static std::shared_ptr<ManifestAction> create(const tinyxml2::XMLElement& element);

    std::wstring describe() const override;
    // Returns 0 when installed or deliberately skipped; other outcomes are thrown.
    int execute(const InstallationContext& context) override;

    const std::wstring& nameFrom() const { return nameFrom_; }
    const std::wstring& nameTo() const { return nameTo_; }
    uint32_t crc() const { return crc_; }

private:
    std::wstring nameFrom_;
    std::wstring nameTo_;
    uint32_t crc_;
};

} // namespace Vantor
