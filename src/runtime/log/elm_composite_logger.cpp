#include "runtime/log/elm_composite_logger.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

using Loggers = std::vector<std::unique_ptr<IElmLogger>>;

// A sink that throws costs neither the other sinks their turn nor the host its life.
template <class Action>
void ignoringExceptions(Action action) {
    try {
        action();
    } catch (const std::exception&) {
        // Logging this would only feed the sink that failed.
    }
}

template <class Action>
void forEach(CSem& sem, const Loggers& loggers, Action action) {
    const CSemGuard lock(sem);
    for (const auto& logger : loggers) {
        ignoringExceptions([&] { action(*logger); });
    }
}

}  // namespace

std::size_t CElmCompositeLogger::write(std::string_view text, E_ElmLevel level) {
    std::size_t written = 0;
    forEach(m_lock, m_loggers, [&](IElmLogger& logger) {
        if (logger.isValid() && (logger.getLevelMask() & level) != 0) {
            written += logger.write(text, level);
        }
    });
    return written;
}

void CElmCompositeLogger::flush() {
    forEach(m_lock, m_loggers, [](IElmLogger& logger) { logger.flush(); });
}

void CElmCompositeLogger::command(E_ElmCommand command) {
    IElmLogger::command(command);
    forEach(m_lock, m_loggers, [&](IElmLogger& logger) {
        if (logger.isValid()) {
            logger.command(command);
        }
    });
}

bool CElmCompositeLogger::isValid() const {
    const CSemGuard lock(m_lock);
    return !m_loggers.empty();
}

bool CElmCompositeLogger::addLogger(std::unique_ptr<IElmLogger>&& logger) {
    const CSemGuard lock(m_lock);
    if (m_loggers.size() == kMaxLoggers) {
        return false;
    }
    m_loggers.insert(m_loggers.begin(), std::move(logger));
    return true;
}

bool CElmCompositeLogger::removeLogger(E_ElmLoggerType type) {
    const CSemGuard lock(m_lock);
    const auto found =
        std::find_if(m_loggers.begin(), m_loggers.end(), [&](const auto& logger) { return logger->getType() == type; });
    if (found == m_loggers.end()) {
        return false;
    }
    ignoringExceptions([&] { (*found)->setActive(false); });
    m_loggers.erase(found);
    return true;
}

void CElmCompositeLogger::removeAll() {
    const CSemGuard lock(m_lock);
    while (!m_loggers.empty()) {
        removeLogger(m_loggers.front()->getType());
    }
}

void CElmCompositeLogger::setActiveByType(E_ElmLoggerType type, bool active) {
    forEach(m_lock, m_loggers, [&](IElmLogger& logger) {
        if (logger.getType() == type) {
            logger.setActive(active);
        }
    });
}

std::string CElmCompositeLogger::getLogFilesByType(E_ElmLoggerType type) {
    // A failure here reaches the caller, who would take a part of the files for the whole.
    const CSemGuard lock(m_lock);
    std::string files;
    for (const auto& logger : m_loggers) {
        if (logger->getType() == type) {
            files += logger->getLogFiles();
        }
    }
    return files;
}

bool CElmCompositeLogger::deleteLogFilesByType(E_ElmLoggerType type) {
    const CSemGuard lock(m_lock);
    return std::all_of(m_loggers.begin(), m_loggers.end(),
                       [&](const auto& logger) { return logger->getType() != type || logger->deleteLogFiles(); });
}
