#pragma once
// The project on the acquisition screen: the project field, the project list and its
// selection, the training copied in at start-up, the acquisition base-name question and
// the instrument shutdown.
#include <optional>
#include <string>

#include "acquisition/carousel.h"
#include "acquisition/setup.h"
#include "training/session/parameter_panel.h"

namespace nd::device {
class DeviceView;
}

namespace nd::acquisition {

inline constexpr const char* kProjectTooLong = "32 characters Maximum";
inline constexpr const char* kLoadTrainingQuestion = "Load training from saved project?";
inline constexpr const char* kShutdownQuestion = "Turn RUVARi8 system OFF?";
inline constexpr const char* kShutdownError = "Communication ERROR";

class ProjectController {
public:
    ProjectController(ScreenContext& ctx, training::ParameterPanel& params,
                      CarouselController& carousel, SetupController& setup)
        : ctx_(ctx), params_(params), carousel_(carousel), setup_(setup) {}

    // While the operator types in the project field.
    void edited(const std::string& text);
    // The field lost focus: the cleaned name.
    void lostFocus();
    // At run start: the cleaned name, "default" when empty; returns it.
    std::string commitForRun();
    std::string projectFolder() const;

    // The "Project" button: refills and shows the list, or hides it.
    void toggleList();
    // A double click in the list.
    void select(const std::string& name);

    // The screen's start: the project's training (else training.def) becomes the current
    // training.dat, which is loaded, and the project's stations are loaded.
    void loadStartupTraining();

    // The acquisition base name for a run: nullopt when the operator cancels.
    std::optional<std::string> askBaseName(bool cycleRun);

    // cmd_turnoff: the question, SHUTDOWN and the 15-second countdown in the Messages
    // panel (shown through `view`).
    void shutdown(device::DeviceView& view);

private:
    ScreenContext& ctx_;
    training::ParameterPanel& params_;
    CarouselController& carousel_;
    SetupController& setup_;
};

} // namespace nd::acquisition
