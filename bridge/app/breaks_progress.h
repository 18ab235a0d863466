#pragma once
// The stop test that natural breaks poll, for every path that renders a
// style: the style editor, the display-system switch and the project open.
// Their progress goes to the host as a run's does ("Computing the class
// breaks of …"), and the host's stop answer cancels them.

#include "data/layer.h"
#include "data/layer_style.h"
#include "data/symbology.h"

namespace kestrow::app {

data::Symbology::Cancelled breaksProgress(const data::Layer& layer, const data::LayerStyle& style);

}  // namespace kestrow::app
