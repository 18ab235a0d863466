#pragma once
// The form of one analysis tool in the right-hand panel: the header with the
// tool's summary and citations, one control per parameter, the run row and
// the status line. The panel keeps the user's values, seed modes and outcomes
// between replies and rebuilds its whole node list on every reply; every
// callback it registers holds it weakly.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/shown_text.h"
#include "app/runner.h"
#include "app/shown_chain.h"
#include "app/ui.h"
#include "run/csv_table.h"
#include "toolkit/defaults.h"
#include "toolkit/field_list_model.h"
#include "toolkit/flow.h"
#include "toolkit/json_value.h"
#include "toolkit/layer_info.h"
#include "toolkit/manifest.h"

namespace kestrow::app {

// The first problem of a form as its status line says it, in the session's
// language: `first` with the step it lies in (`step`, empty for a tool of one
// step) inside its sentence, before the sentence's own end (a full stop, a
// question or an exclamation mark, in English or Chinese), and the count of
// the `others` in a sentence of its own. A first problem without an end of
// its own ("… (in metres)") gets the language's full stop where others follow.
std::string problemWithOthers(std::string first, const std::string& step, std::size_t others);

// What a tutorial steers on the panel, step by step.
class PanelGuide {
 public:
  virtual ~PanelGuide() = default;
  // Markdown notes shown above the step's form.
  virtual std::vector<std::string> notes(std::int64_t step) = 0;
  // The parameter ids the tutorial points at.
  virtual std::set<std::string> framed(std::int64_t step) = 0;
  // A node placed after the status line.
  virtual std::optional<Node> results(std::int64_t step, const UI& ui) = 0;
};

class ToolPanel : public std::enable_shared_from_this<ToolPanel> {
  struct Key {};

 public:
  using ParamValues = toolkit::ParamValues;
  using LayerMap = toolkit::LayerMap;

  struct PendingRun {
    toolkit::ToolManifest tool;
    ParamValues values;
    std::vector<std::string> drawn;
    ParamValues used;
    std::chrono::system_clock::time_point started;
  };
  struct CatalogueRead {
    std::string path;
    std::optional<std::filesystem::file_time_type> date;
    std::set<std::string> names;
    std::set<std::string> covariates;  // its rows of category X
    std::set<std::string> leftOut;     // rows the field step left out of the later steps
    std::shared_ptr<const run::CSVTable> table;
  };

  // A panel for one tool with that tool's values.
  static std::shared_ptr<ToolPanel> make(toolkit::ToolManifest tool, Runner& runner, ParamValues values);
  // A panel walking a toolset's flow, with values per tool id; it takes over
  // the project's earlier runs of the toolset's tools. Nothing for a toolset
  // that runs no tool or whose runnable tools repeat an id.
  static std::shared_ptr<ToolPanel> makeFlow(const toolkit::ToolManifest& method, Runner& runner,
                                             std::map<std::string, ParamValues> values);
  ToolPanel(Key, toolkit::ToolManifest tool, Runner& runner, ParamValues values);
  ToolPanel(Key, toolkit::ToolManifest method, std::vector<toolkit::ToolManifest> runnable, Runner& runner,
            std::map<std::string, ParamValues> values);
  ToolPanel(const ToolPanel&) = delete;
  ToolPanel& operator=(const ToolPanel&) = delete;

  toolkit::ToolManifest tool;
  Runner& runner;
  std::map<std::string, ParamValues> allValues;
  const std::optional<toolkit::ToolManifest> method;
  const std::vector<toolkit::FlowStep> flow;
  const std::map<std::string, toolkit::ToolManifest> tools;
  std::int64_t stepIndex = 0;
  std::map<std::string, ParamValues> ranWith;
  // Per tool, the values its step's last fill wrote (none where it removed
  // one): a value still as the fill left it is the earlier step's, one the
  // user changed since is the step's own setting.
  std::map<std::string, std::map<std::string, std::optional<toolkit::JSONValue>>> filledWith;
  std::optional<std::string> runningTool;
  std::optional<Runner::Outcome> lastOutcome;
  // The run whose results the bar, the forms and the report show: the last
  // success the user ran or chose. A failed or cancelled run ends nothing the
  // bar shows, so it leaves this as it was.
  std::optional<Workspace::RunEntry> shownRun;
  std::map<std::string, Runner::Outcome> outcomes;
  std::function<void(const Runner::Outcome&, const std::string&)> onShowOutput;
  std::optional<std::string> earlierNote;
  std::set<std::string> randomSeeds;
  std::map<std::string, std::int64_t> lastDrawn;
  std::optional<std::int64_t> statusStep;
  bool showAdvanced = false;
  std::weak_ptr<PanelGuide> guide;
  std::set<std::string> framed;
  std::string headText;
  std::vector<std::string> framedShown;
  ShownText statusText;
  std::string statusStyle = "note";
  bool statusHidden = false;
  bool generatedOpen = false;
  // Read again only when the catalogue file named or its time changes.
  mutable std::optional<CatalogueRead> catalogueRead;
  std::function<void(const Runner::Outcome&)> onFinished;
  std::function<void()> onTutorial;
  // The nodes of the build under way; `describe` hands them out and leaves
  // the list empty.
  std::vector<Node> view;
  std::optional<UI> ui;
  std::map<std::string, std::string> cutFieldNames;
  std::map<std::string, std::string> fullFieldNames;
  std::optional<PendingRun> pendingRun;

  // ---- the panel and its form ----
  // The panel's nodes for this reply, built afresh from its state.
  std::vector<Node> describe(const UI& ui);
  void addHeader();
  void note(const std::string& text);
  // The form's warnings (settings that run but that the layer's values put
  // in doubt), shown before Run is pressed.
  void addWarnings(const toolkit::ToolManifest& manifest, const ParamValues& values, const LayerMap& layers);
  // The parameters point into the manifest of `tool`.
  void addForm(const std::vector<const toolkit::Param*>& params, const ParamValues& values);
  // The layer-dependent visibility; `visibleIf` is tested apart.
  bool shown(const toolkit::Param& param, const LayerMap& layers) const;
  // The manifest's values completed with defaults and fills from the
  // project's earlier runs; the map's layers when none are given.
  ParamValues resolved(const toolkit::ToolManifest& manifest, const LayerMap* layers = nullptr) const;
  // Shared with the runner, which keeps it while the map stays the same.
  std::shared_ptr<const LayerMap> layerInfos() const;

  // ---- parameter controls ----
  void add(const toolkit::Param& param, const ParamValues& values);
  // `current`, the value of a field parameter, without the fields its list
  // leaves out; where it held any, the tools' values lose them too and the
  // status line names them.
  toolkit::JSONValue withoutLeftOut(const toolkit::Param& param, const ParamValues& values,
                                    const toolkit::JSONValue& current);
  // Stores (or, without a value, removes) the value for the tools of the
  // current step and drops field choices made for an earlier layer.
  void set(const std::string& id, const std::optional<toolkit::JSONValue>& value);
  void addLabelled(const std::string& label, const std::string& help, Node control,
                   const std::vector<std::string>& params);
  static Node label(const std::string& text);
  // The fields of a layer a list leaves out for one reason, as the note names
  // them.
  struct LeftOutGroup {
    std::size_t reason = 0;
    std::vector<toolkit::LocalizedText> names;
    std::vector<std::string> fields;  // the fields' own names, beside `names`
  };
  std::vector<LeftOutGroup> leftOutGroups(const toolkit::Param& param, const toolkit::LayerInfo& layer) const;
  // A field left out for a reason, as the note names it, whichever layer of
  // the form holds it: several lists of a form, on one layer or on two, may
  // leave it out.
  static std::string leftOutKey(std::size_t reason, const toolkit::LocalizedText& name);
  // A list of the form that leaves out a field, and the layer it lists.
  struct LeftOutList {
    std::string label;
    std::string layerID;
    std::string layerName;
    friend bool operator==(const LeftOutList&, const LeftOutList&) = default;
  };
  // Whether the list of `param` reads the layer the chain shown lost, and so
  // offers and leaves out nothing.
  bool readsLostLayer(const toolkit::Param& param) const;
  // The label a list of `param` shows in the form.
  std::string listLabel(const toolkit::Param& param) const;
  toolkit::LocalizedText listLabelText(const toolkit::Param& param) const;
  // Notes, for the lists of the form about to be built, which lists leave out
  // each group of fields.
  void collectLeftOut(const std::vector<const toolkit::Param*>& params, const ParamValues& values);
  // The sentences that name the fields of `layer` a list leaves out, why, and
  // every list of the form that leaves them out, one per reason.
  std::vector<std::string> notOffered(const toolkit::Param& param, const toolkit::LayerInfo* layer) const;
  // Their notes that the form has not said yet, and `control` with them
  // under it.
  std::vector<Node> leftOutNotes(const toolkit::Param& param, const toolkit::LayerInfo* layer);
  Node withLeftOutNotes(Node control, const toolkit::Param& param, const toolkit::LayerInfo* layer);
  // Whole numbers below 10^15 as integer digits, others as the shortest text
  // that reads back as the same double.
  static std::string num(double x);
  // A finite decimal literal (sign, digits, point, exponent) and nothing
  // else: no blanks inside, no hexadecimal, infinities or NaN, no overflow
  // and no underflow to 0; a zero of either sign reads as 0.
  static std::optional<double> decimal(std::string_view text);
  void cutNames(const toolkit::LayerInfo* layer);
  std::string fieldTitle(const toolkit::FieldInfo& field);

  // ---- seed, file and projection help ----
  Node seedControl(const toolkit::Param& param, const toolkit::JSONValue& value);
  void setSeedMode(const std::string& id, bool random);
  Node fileControl(const toolkit::Param& param, const toolkit::JSONValue& value);
  struct FileShown {
    std::string text;
    std::optional<std::string> tip;
  };
  FileShown fileText(const toolkit::Param& param, const toolkit::JSONValue& value) const;
  void addCRSHelp(const toolkit::Param& param, const ParamValues& values);
  // A seed for a run: uniform over 1...2147483647 from the system's source.
  static std::int64_t drawSeed();

  // ---- running ----
  // The Run buttons' action: prepares the run unless one is under way.
  void runClicked();
  std::optional<toolkit::ToolManifest> toolToRun() const;
  // Draws the random seeds and marks the runner busy; "panel_run" goes on.
  void prepareRun(const toolkit::ToolManifest& tool);
  // Runs the prepared run through the runner; nothing without one. Gives why
  // the run could not start when its worker never began (the run is still
  // recorded, as failed); a computation that failed began.
  std::optional<toolkit::LocalizedText> continueRun(const std::function<void(double, const std::optional<std::string>&)>& progress);
  void setStatus(const Runner::Outcome& outcome, double seconds);
  // The Cancel buttons' action.
  void cancelRun();
  // The values in the form that decides whether a run still matches them:
  // file paths cut to their last three parts, random seeds as "random".
  ParamValues comparable(const ParamValues& values, const toolkit::ToolManifest& manifest) const;

  // ---- steps of a flow ----
  struct Problem {
    std::string text;
    std::int64_t step = 0;
    // What Run says when it takes the user to `step` instead of running:
    // set where the reason is not that step's own (it is unrun, was run
    // before the step it needs, or its settings changed).
    std::optional<toolkit::LocalizedText> why;
    // What Run says instead, staying on the step shown, where going to
    // `step` would not make the run (the chain shown lost a file it needs).
    std::optional<toolkit::LocalizedText> refused;
    friend bool operator==(const Problem&, const Problem&) = default;
  };
  void rebuildSteps();
  // "none", "done" or "stale".
  std::string mark(const toolkit::FlowStep& step, const LayerMap& layers) const;
  void addBottomRow(const toolkit::FlowStep& step, const LayerMap& layers);
  // The first problem that blocks a run of the tool and the step that mends it.
  std::optional<Problem> missing(const toolkit::ToolManifest& tool, const LayerMap& layers) const;
  // The run's refusal of the coordinate systems of the layers chosen, said
  // with the form's problems before Run; none where the run takes them.
  std::optional<toolkit::ValidationIssue> systemsRefused(const toolkit::ToolManifest& tool,
                                                         const ParamValues& values) const;
  // Moves to step i when it lies in the flow and is not the current one.
  void selectStep(std::int64_t i);

  // ---- field lists ----
  void addFieldList(const toolkit::FlowFieldList& list, const ParamValues& values);
  // The note under a selection's form when its top count (ktop) is not below
  // the generated variables chosen: the selection then cannot tell them apart.
  std::optional<std::string> topCountNote(const toolkit::FlowFieldList& list, const ParamValues& values) const;
  std::vector<toolkit::FieldInfo> offeredFields(const toolkit::Param& param, const toolkit::LayerInfo& layer) const;
  // Whether the tool shown places its features itself, so that a field
  // repeating their locations measures nothing new.
  bool placesFeatures() const;
  void setList(const toolkit::FlowFieldList& list, const toolkit::FieldListModel& from,
               const toolkit::FieldListModel& to);
  // The catalogue's variable names, read again only when the path or the
  // file's modification time changed; nothing without a regular file there.
  std::optional<std::set<std::string>> catalogueVariables(const std::string& path) const;
  // The catalogue's raw covariates (its rows of category X), read with its
  // variables; none without a regular file there.
  std::optional<std::set<std::string>> catalogueCovariates(const std::string& path) const;
  // The names of the catalogue's generated variables, or with `covariates`
  // those of its raw covariates.
  static std::vector<std::string> catalogVariables(const std::filesystem::path& location, bool covariates = false);
  static std::vector<std::string> catalogVariables(const run::CSVTable& table, bool covariates = false);
  // The variables the field step left out of the later steps: its reason is in
  // the catalogue's "left_out" column (none in a catalogue without it).
  static std::set<std::string> catalogLeftOut(const std::filesystem::path& location);
  static std::set<std::string> catalogLeftOut(const run::CSVTable& table);
  // Whether the field step made generated variables of the list's ticked
  // covariates and left out every one of them, as its catalogue says: the
  // list then has none to tick, and the step runs on those covariates alone.
  bool allGeneratedLeftOut(const toolkit::FlowFieldList& list, const ParamValues& values) const;
  // The map layer the run that wrote the list's catalogue made: the one whose
  // fields are that run's generated variables; none where the catalogue is
  // no run's of the step the list's step is filled from.
  std::shared_ptr<data::Layer> catalogueLayer(const toolkit::FlowFieldList& list, const ParamValues& values) const;
  // The newest run of `tool` in the history that still holds its output
  // `output`: only then can a remedy send the user to the history for it,
  // naming that run as the history lists it (its start, and its place from
  // the top among the runs listed under `under`, as runs of one minute look
  // alike), and only on the tool's newest success can a later step be run.
  struct KeptRun {
    std::string started;
    std::size_t place = 1;
    std::string under;
    bool newest = false;
  };
  std::optional<KeptRun> keptRunOf(const std::string& tool, const std::string& output) const;

  // ---- earlier runs and fills ----
  std::optional<Problem> earlierRun(const toolkit::ToolManifest& tool, const LayerMap& layers) const;
  // Why a stale step is stale when its own settings are as it ran them and
  // only what earlier steps give it differs (layers or files made again,
  // values their forms set, what its fill takes over): that step was run
  // again since. Nothing otherwise.
  std::optional<toolkit::LocalizedText> ranAgainBefore(const toolkit::FlowStep& step, std::size_t at,
                                                       const LayerMap& layers) const;
  // Why the run of `id` shown (step `at`) is not of the results shown, as
  // the nearest earlier step `j` it needs shows another run than it was made
  // on: that step was run again since, or an older run of it was chosen.
  toolkit::LocalizedText notMadeOnShown(const std::string& id, std::size_t j, std::size_t at) const;
  // Why a stale step is stale, said alike in the step bar, under the step's
  // heading and (an earlier step to run first) in the problem link under its
  // form: the earlier step that must run first, else the nearest earlier step
  // run again since, else its own settings changed. `earlier` says it is the
  // problem link's text.
  struct StaleNote {
    std::string text;
    bool earlier = false;
  };
  StaleNote staleNote(const toolkit::FlowStep& step, std::size_t at, const LayerMap& layers) const;
  // The nearest step before `id`'s among the tools `id` requires whose run
  // shown is not one `id`'s run shown was made on (the runs a report of the
  // shown results covers); a tool that no step runs has no step to name and
  // is passed over. Nothing when `id` has no run.
  std::optional<std::size_t> ranAgainSince(const std::string& id) const;
  // The run of each step that shows the results shown now: once while a
  // build or an outermost `mark` lasts, as every step's mark asks it.
  std::shared_ptr<const ShownChain> shownChain() const;
  // The layers a step of the shown chain is checked against: the map's, but
  // where a layer the step's form names was made by another run of an
  // earlier step than the chain's own (that step ran again since, and its
  // new layer took the place), the chain's run's output, from its own run
  // folder. So a chain shown raises no problem its own runs did not have.
  struct ChainLayers {
    std::shared_ptr<const LayerMap> layers;  // null: the map's own
    // The first layer so read from its run folder, and the step that made it.
    std::optional<std::string> replaced;
    std::int64_t step = 0;
    // A file the chain's runs read that is no longer there (an earlier
    // step's output gone from its run folder, or an input of the step),
    // and, for an earlier step's output, the form's layer parameter that
    // stood for it with the layer's name.
    std::optional<Problem> gone;
    struct GoneLayer {
      std::string param;
      std::string name;
    };
    std::optional<GoneLayer> goneLayer;
    // The layers so read, by layer id.
    std::map<std::string, std::shared_ptr<const data::Layer>> read;
  };
  // `then`: the step Run's refusal names as the one to run after the step
  // whose layer is gone (the step shown unless given).
  ChainLayers chainLayers(const toolkit::ToolManifest& tool, const LayerMap& layers,
                          std::optional<std::int64_t> then = std::nullopt) const;
  // What the step bar, the problem line and Run say of the layer `name`
  // that step `step` made (`made`; its file's name `file`) or read (the
  // file's whole path) for the chain shown, now gone; `kept`: the run in
  // the history that still holds a layer it made, which the remedy names;
  // `then`: the step to run after it; `notWhereSaved`: the place a file
  // read was looked for too, as the workspace says it. Nothing for a step
  // outside the flow.
  std::optional<Problem> goneProblem(const std::string& name, std::int64_t step, const std::string& file,
                                     bool made, const std::optional<KeptRun>& kept, std::int64_t then,
                                     const std::optional<toolkit::LocalizedText>& notWhereSaved = std::nullopt) const;
  // A layer gone that the chain shown stood for: what is said of it, its
  // name, and whether an earlier step made it (else the step read it).
  struct Gone {
    Problem problem;
    std::string name;
    bool made = false;
  };
  // Where no run of `tool` in `chain` read `param`: the output an earlier
  // step's run of the chain made to fill it, when its file is gone.
  std::optional<Gone> goneFill(const ShownChain& chain, const toolkit::ToolManifest& tool,
                               const toolkit::Param& param, std::int64_t then) const;
  // The run a report offered on any step's form is the report of: the one
  // its chain is shown with.
  std::optional<Workspace::RunEntry> reportedRun() const;
  // The forms of the other steps take the values of the runs shown with the
  // run of `id` just shown.
  void showChainOf(const std::string& id, const LayerMap& layers);
  // Whether the user changed value `id` of tool `tool` since a fill wrote it.
  bool changedSinceFill(const std::string& tool, const std::string& id) const;
  void applyFills(const project::RunRecord& record, const std::filesystem::path& folder);
  // The names a fill offered on the layer `values` chose for it, when that
  // layer came from an earlier run of the filling tool on the same inputs
  // (`record`'s, in run folder `runName`) that the fill now replaces;
  // nothing otherwise.
  std::optional<std::set<std::string>> offeredByReplaced(const ParamValues& values, const toolkit::FlowFill& fill,
                                                         const project::RunRecord& record,
                                                         const std::string& runName) const;
  // A flow step's run made again on the same inputs: the layers its last
  // successful run before (`earlier`) made from the same outputs give their
  // place, name and every value that chose them to the new run's, and leave
  // the map.
  void replaceEarlierLayers(const Runner::Outcome& outcome, const Workspace::RunEntry& earlier);
  void adopt(const Runner::Outcome& run, const std::string& tool, const ParamValues& values);
  // With replay, the last run of every tool of the flow is taken again in
  // the order they ran, each with its values and fills, so a panel made for
  // a reopened project marks and fills its steps as they were when saved.
  // A layer a run recorded that is not on the map by its name takes the
  // value `layers` gives for the tool, when it gives one (a tutorial's copy).
  void adoptLastRuns(bool replay, const std::map<std::string, ParamValues>& layers = {});
  // Into `edits`, the values of each tool of a flow whose form no longer
  // matches its last run; a tool whose form matches it again leaves `edits`.
  void keepUnrunEdits(std::map<std::string, ParamValues>& edits) const;
  // The values a run was made with, as the form shows them again: files that
  // are gone left out, layers found by the recorded name (none when
  // withLayers is false).
  ParamValues recordedValues(const project::RunRecord& record, const toolkit::ToolManifest& m,
                             const LayerMap& layers, bool withLayers) const;
  // Values of a step's parameters that the step's other tools share.
  void shareStepValues(const std::string& id, const toolkit::ToolManifest& m, const ParamValues& values,
                       bool intoEarlierSteps = true);

  // ---- results ----
  struct OutputRow {
    std::string id;
    std::string title;
    toolkit::OutputType type = toolkit::OutputType::table;
    friend bool operator==(const OutputRow&, const OutputRow&) = default;
  };
  // The results box of a run and its export section, appended to `view`;
  // nothing without an outcome.
  // `notes` false leaves out the run's warnings and notes, as for a step
  // whose last run was on layers it no longer uses.
  void addRunResults(const Runner::Outcome* outcome, bool notes = true);
  // The notes the results of `outcome` list, as shown (nothing while its
  // tool runs again, whose old results are hidden).
  std::vector<std::string> resultNotes(const Runner::Outcome& outcome, bool withNotes);
  // Whether the layers tool `id` last ran on are not those its form now
  // names (an earlier step made another layer for it since).
  bool ranOnOtherLayers(const std::string& id, const LayerMap& layers) const;
  // Loads a recorded run into the form, the seeds and the status line.
  void show(const Runner::Outcome& run, const std::optional<std::string>& earlier = std::nullopt);
  static std::vector<OutputRow> outputRows(const project::RunRecord& record);
  static std::string outputLinkText(const std::string& title, toolkit::OutputType type);
  // The export section under a successful run's results; set once by the
  // results export.
  static std::function<std::vector<Node>(const Runner::Outcome&, const UI&)> exportResultsProvider;

  // ---- citations ----
  std::optional<Node> citationBox() const;
  static std::string citationText(const std::vector<toolkit::Citation>& citations);

  // The catalogue rules of the header and the citation box, over any list
  // of manifests: whether the tool has a tutorial, and the model it belongs to.
  static bool tutorialExists(const toolkit::ToolManifest& tool, const std::vector<toolkit::ToolManifest>& manifests);
  static const toolkit::ToolManifest& namedModel(const toolkit::ToolManifest& tool,
                                                 const std::vector<toolkit::ToolManifest>& manifests);

 private:
  // The tools a value edit or a seed switch applies to.
  std::vector<std::string> targets() const;
  // The step's tools, in order (the panel's own tool without a toolset).
  std::vector<std::string> stepTools(const toolkit::FlowStep& step) const;
  const UI& builder() const { return *ui; }
  // Under an empty length box whose default its layer's degrees withhold: why, and what to do.
  void addNoLengthInDegrees(const toolkit::Param& param, const ParamValues& values);
  // The unit shown beside a number's box: its layer's, else the manifest's words.
  std::string unitText(const toolkit::Param& param, const ParamValues& values) const;
  Node numberBox(const toolkit::Param& param, const toolkit::JSONValue& current, double width, const std::string& unit);
  Node layerPopup(const toolkit::Param& param, const toolkit::JSONValue& current);
  Node fieldPopup(const toolkit::Param& param, const toolkit::JSONValue& current, const ParamValues& values);
  Node fieldBoxes(const toolkit::Param& param, const toolkit::JSONValue& current, const ParamValues& values);
  Node rangeBoxes(const toolkit::Param& param, const toolkit::JSONValue& current);
  // `shownIsDefault`: the text is the parameter's default, which the user
  // gives by typing it (sdo's radii are then typed, not the default's).
  Node textBox(const toolkit::Param& param, const std::string& text, double width, bool shownIsDefault = false);
  Node choicePopup(const toolkit::Param& param, const toolkit::JSONValue& current);
  Node choiceBoxes(const toolkit::Param& param, const toolkit::JSONValue& current);
  const toolkit::LayerInfo* fieldLayer(const toolkit::Param& param, const ParamValues& values) const;
  // What a number box holds of its text, the range's two ends too: trimmed;
  // empty is null, a decimal a number, any other text the trimmed text, so
  // the check quotes it and the box shows it meanwhile (a box that emptied
  // would leave the user to guess what the message quotes).
  static toolkit::JSONValue typedValue(const std::string& text);
  // The text a number box shows of what it holds.
  static std::string typedText(const toolkit::JSONValue& value);

  // The marks of the steps, each computed once while a build or an outermost
  // `mark` lasts: a step's mark asks the marks of every step before it, which
  // ask theirs again, so a chain of prerequisites would cost a power of two.
  // Keyed by the step's tool, for the one map of layers it was asked with.
  struct MarkMemo {
    const LayerMap* layers = nullptr;
    std::map<std::string, std::string> marks;
    std::shared_ptr<const ShownChain> chain;
  };
  mutable std::optional<MarkMemo> markMemo_;
  // Keeps the memo for as long as it lives, unless an outer one keeps it.
  class MarkMemoScope {
   public:
    MarkMemoScope(const ToolPanel& panel, const LayerMap& layers);
    ~MarkMemoScope();
    MarkMemoScope(const MarkMemoScope&) = delete;
    MarkMemoScope& operator=(const MarkMemoScope&) = delete;

   private:
    const ToolPanel& panel_;
    bool outermost_;
  };
  std::string markNow(const toolkit::FlowStep& step, const LayerMap& layers) const;

  // The map's layers described once per build: labels, popups and the
  // projection help all read them, and describing a layer walks its features.
  std::shared_ptr<const LayerMap> buildLayers_;
  // The earlier steps' outputs read for `chainLayers`, by file: a page
  // build asks them for every step.
  mutable std::map<std::string, std::shared_ptr<data::Layer>> chainFiles_;
  // The shortened field names of each layer, once per build: every field
  // control of the form shortens the same names.
  std::map<std::string, std::map<std::string, std::string>> buildNames_;
  // The sentences on fields left out that the form of this build has said.
  std::set<std::string> buildLeftOut_;
  // The lists of the form being built that leave out a field, in form
  // order, by `leftOutKey`.
  std::map<std::string, std::vector<LeftOutList>> buildLeftOutLists_;
  // The layers whose lists in the form being built leave out a field of
  // each name, for any reason: a note on a field that two layers hold says
  // which layer each list lists.
  std::map<std::string, std::set<std::string>> buildLeftOutLayers_;
  // The layers of the chain shown that its step's form offers in place of
  // the map's layers of the same ids, for one build.
  std::map<std::string, std::shared_ptr<const data::Layer>> buildChainRead_;
  // The layer parameter of the step's form whose layer the chain shown lost,
  // that layer's name, the step that made it and what is said of it, for one
  // build: the form offers none of its fields, and its pop-up chooses no
  // other layer in its place but names the gone one, saying why.
  struct LostLayer {
    std::string param;
    std::string name;
    std::int64_t step = 0;
    std::string why;
  };
  std::optional<LostLayer> buildChainLost_;
  // The notes the step's results list below the form being built: a line of
  // the form says none of them again.
  std::vector<std::string> buildNotes_;
  // Each layer pop-up's accepted layers in shown order, with the map they
  // point into, their ids for its action and its items.
  struct PopupChoices {
    std::shared_ptr<const LayerMap> layers;
    std::optional<std::vector<toolkit::GeometryKind>> accepts;
    std::vector<const toolkit::LayerInfo*> sorted;
    std::shared_ptr<const std::vector<std::string>> ids;
    std::vector<std::string> items;
    // The items as a reply writes them, while they and the language stand:
    // a map of a thousand layers would make a thousand texts every reply.
    Node written;
  };
  std::map<std::string, PopupChoices> popupChoices_;
  // The citation box with what it was made for (tool, language, title).
  mutable std::optional<std::pair<std::string, Node>> citationKept_;
  // The notes of a run's log as its results box shows them, with the log's
  // text and the language they were shown in: the box is made on every
  // reply, and taking the paths out of every line each time cost more than
  // the rest of the box.
  struct KeptNotes {
    std::optional<std::string> log;
    std::string language;
    std::vector<std::string> texts;
  };
  std::optional<KeptNotes> keptNotes_;
  // The log's notes of the run in `folder`, in the current language.
  const std::vector<std::string>& logNotes(const std::filesystem::path& folder);
  // The output rows of a run's results box with their link texts, with what
  // they were made of: naming each output asks the tool's manifest.
  struct KeptRows {
    std::string tool;
    std::vector<project::OutputRecord> outputs;
    toolkit::JSONObject params;
    std::string language;
    const void* catalogue = nullptr;
    std::vector<std::pair<OutputRow, std::string>> rows;
  };
  std::optional<KeptRows> keptRows_;
  // The rows of the record, each with its link text, in the current language.
  const std::vector<std::pair<OutputRow, std::string>>& linkedRows(const project::RunRecord& record);
};

}  // namespace kestrow::app
