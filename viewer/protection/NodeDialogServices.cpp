#include "viewer/protection/NodeDialogServices.h"

#include "viewer/core/hub/CTarvellApp.h"
#include "viewer/core/protection/ProtectionRows.h"

namespace tarvell {

NodeDialogServices NodeDialogServicesOf(CTarvellApp& app, Prompt& prompt, FilePicker& picker) {
    NodeDialogServices services;
    app.CopyDevices(services.devices);
    app.CopyPorts(services.ports);
    services.editSettings = [&app](const CTarvellDoc& opened,
                                   const std::function<void(CTarvellDoc&)>& store) {
        return SaveScreenEdit(app, opened, store);
    };
    services.inForce = [&app] { return *ShownSettings(app); };
    services.prompt = &prompt;
    services.picker = &picker;
    return services;
}

}  // namespace tarvell
