// Any bytes as a definitions file from the update server: parsing must never
// crash, and a definition that comes out must plan like the update manager
// plans it: every list's patches in strictly ascending order, a component
// that takes the chain from nothing installed, then installs it patch by
// patch to the version it announced. The same bytes also go through the
// condition parser on their own, which the documents reach only through a
// condition attribute.
#include "FuzzSupport.h"

#include "core/TextConversion.h"
#include "update/Component.h"
#include "update/ComponentCondition.h"
#include "update/PatchDefinition.h"
#include "update/parsers/PatchDefinitionParser.h"

#include <cstdlib>
#include <string>

using namespace Vantor;

namespace {

void exercise(const PatchDefinition& definition)
{
    for (const std::wstring& name : definition.componentNames()) {
        const auto list = definition.getComponentPatchList(name);
        if (!list || list->name() != name)
            std::abort();

        Component component(name);
        component.setInstallationOptional(list->isInstallationOptional());
        component.setLanguages(list->languages());
        component.setNameTranslations(definition.getNameTranslations(name));
        for (int language = i18n::LANG_EN; language < i18n::LANG_UNKNOWN; ++language)
            component.displayName(static_cast<i18n::Language>(language));

        const auto patches = list->patches();
        for (size_t i = 0; i < patches.size(); ++i) {
            if (!patches[i] || patches[i]->componentName() != name)
                std::abort();
            if (i > 0 && !(patches[i - 1]->fromVersion() < patches[i]->fromVersion()))
                std::abort();
        }
        // One pass in version order is how planning walks a list.
        for (const auto& patch : patches)
            component.registerPatch(patch);

        component.totalDownloadSize();
        component.totalInstallWeight();
        component.peakSize();
        component.sizeAt(component.potentialVersion());

        const Version target = component.potentialVersion();
        while (!component.queue().empty())
            if (!component.patchApplied(component.queue().front()))
                std::abort();
        if (component.currentVersion() != target)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (Vantor::fuzz::quietLogging(), true);
    (void)ready;
    const std::wstring text = utf8ToWide(std::string_view(reinterpret_cast<const char*>(data), size));

    if (const auto condition = ComponentCondition::parse(text))
        condition->matchingLanguages();

    if (const auto definition = PatchDefinitionParser().parse(text))
        exercise(*definition);
    return 0;
}
