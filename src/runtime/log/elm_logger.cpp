#include "runtime/log/elm_logger.h"

void IElmLogger::command(E_ElmCommand command) {
    if (command == E_ElmCommand::PauseLogging || command == E_ElmCommand::ResumeLogging) {
        setActive(command == E_ElmCommand::ResumeLogging);
    }
}
