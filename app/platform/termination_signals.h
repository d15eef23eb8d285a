#pragma once

#include <QObject>

#include <initializer_list>

namespace vantrell {

// Turns the given termination signals into received() on the event loop
// instead of ending the process, so the owner can finish its work first. The
// handler only writes a byte to a socket; everything else happens in the
// loop. One instance is active at a time: the newest one receives.
class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  TerminationSignals(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void received();

 private:
  int m_fds[2] = {-1, -1};
};

}  // namespace vantrell
