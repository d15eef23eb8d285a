#pragma once

#include "data_type.h"

#include <QList>
#include <QString>

#include <nlohmann/json.hpp>

namespace vantrell {

// One catalog entry: everything a new node of the type starts with.
struct NodeTypeDescriptor {
  struct PortDescriptor {
    QString suffix;  // appended to the node id: "_in_data", "_out_trig", ...
    QString label;
    DataType dataType = DataType::string;
  };

  QString type;   // type id, e.g. "condition_router"
  QString label;  // the name a new node carries on the canvas
  QList<PortDescriptor> inputs;
  QList<PortDescriptor> outputs;
  nlohmann::ordered_json defaults = nlohmann::ordered_json::object();  // the initial `data`
};

}  // namespace vantrell
