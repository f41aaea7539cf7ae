/*
 * Maps the action names a manifest may use to a type and the factory that builds the action.
 * Manifest loading looks each name up here and calls the factory found, so a name absent from the
 * table makes the load fail. Supporting another name means adding a row and raising the array's
 * size.
 */
#include "patch/ManifestActionRegistry.h"

#include "patch/actions/ManifestAddAction.h"
#include "patch/actions/ManifestExecAction.h"
#include "patch/actions/ManifestMoveAction.h"
#include "patch/actions/ManifestPatchAction.h"
#include "patch/actions/ManifestRegisterComponentAction.h"
#include "patch/actions/ManifestRegroupArchiveAction.h"
#include "patch/actions/ManifestRemoveAction.h"
#include "patch/actions/ManifestRestartSystemAction.h"
#include "patch/actions/ManifestSplitArchiveAction.h"
#include "patch/actions/ManifestSymlinkAction.h"

#include <array>
#include <utility>

namespace Vantor {

namespace {

// Several names may share an action.
const std::array<std::pair<std::string_view, ManifestActionRegistration>, 13> kRegistry{{
    {"add", {ADD, &ManifestAddAction::create}},
    {"patch", {PATCH, &ManifestPatchAction::create}},
    {"diff", {PATCH, &ManifestPatchAction::create}},
    {"remove", {REMOVE, &ManifestRemoveAction::create}},
    {"delete", {REMOVE, &ManifestRemoveAction::create}},
    {"move", {MOVE, &ManifestMoveAction::create}},
    {"rename", {MOVE, &ManifestMoveAction::create}},
    {"exec", {EXEC, &ManifestExecAction::create}},
    {"symlink", {SYMLINK, &ManifestSymlinkAction::create}},
    {"restart_system", {RESTART_SYSTEM, &ManifestRestartSystemAction::create}},
    {"splitArchive", {SPLIT_ARCHIVE, &ManifestSplitArchiveAction::create}},
    {"pack", {REGROUP_ARCHIVE, &ManifestRegroupArchiveAction::create}},
    {"registerComponent", {REGISTER_COMPONENT, &ManifestRegisterComponentAction::create}},
}};

} // namespace

// The pointer leads into a constant table that lives as long as the program, so callers may keep
// it and must not free it.
const ManifestActionRegistration* findManifestAction(std::string_view name)
{
    // A linear scan comparing whole names: "diff" finds a PATCH entry, while "Diff" or "diff "
    // finds nothing.
    for (const auto& [registeredName, registration] : kRegistry) {
        if (registeredName == name)
            return &registration;
    }
    return nullptr;
}

} // namespace Vantor
