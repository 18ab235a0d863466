#pragma once
// ToolKitCore, the shared base of the bridge.
//
// Namespace: every name of this module lives in `kestrow::toolkit`.
// Types keep their CamelCase names and members are lowerCamelCase. A name
// that is a C++ keyword gets a trailing underscore: Num::short_,
// ParamType::int_ / bool_, JSONValue::bool_() / int_() / Kind::bool_,
// Param::default_, ToolManifest::requires_, DefaultFunctions::register_,
// MarkdownDocument::inline_. Static members of enumerations live in a
// companion struct named in the plural (GeometryKinds::label,
// ToolCategories::allCases, ParamTypes::fromRawValue, ...).
//
// Units:
//   unicode.h            grapheme clusters, character classes and case mappings
//   json_coding.h        DecodingError and readers of JSON-mapped records
//   json_value.h         JSONValue
//   localized_text.h     Language, LocalizedText, L(), BilingualError
//   catalog.h            the localisation catalogue and worker-message mapping
//   settings_store.h     the user-settings store
//   interface_language.h the stored interface language, system languages
//   paths.h              share-keeping paths, folder copy, program location
//   num.h, number_list.h number texts, typed number lists, R's seq
//   panel_text.h         PanelText::scrub
//   source_checkout.h    SourceCheckout
//   markdown.h           MarkdownDocument
//   markdown_escape.h    MarkdownEscape
//   doi.h                DOI
//   layer_info.h         LayerInfo, FieldInfo and their kinds
//   defaults.h           DefaultFunctions, GCFRules, SDORules
//   param.h, output.h, flow.h, field_list_model.h, manifest.h
//                        the tool manifest model
//   validation_issue.h   ValidationIssue, ExpressionError
//   csv_points.h         CSVPoints

#include "toolkit/catalog.h"
#include "toolkit/csv_points.h"
#include "toolkit/defaults.h"
#include "toolkit/doi.h"
#include "toolkit/field_list_model.h"
#include "toolkit/flow.h"
#include "toolkit/interface_language.h"
#include "toolkit/json_coding.h"
#include "toolkit/json_value.h"
#include "toolkit/layer_info.h"
#include "toolkit/localized_text.h"
#include "toolkit/manifest.h"
#include "toolkit/markdown.h"
#include "toolkit/markdown_escape.h"
#include "toolkit/num.h"
#include "toolkit/number_list.h"
#include "toolkit/output.h"
#include "toolkit/panel_text.h"
#include "toolkit/param.h"
#include "toolkit/paths.h"
#include "toolkit/settings_store.h"
#include "toolkit/source_checkout.h"
#include "toolkit/unicode.h"
#include "toolkit/validation_issue.h"
