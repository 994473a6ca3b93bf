// The reflection tables of the fitting providers.
#include <mutex>

#include "vel/fitting/fitting_provider.h"

namespace vel::fitting {

using prescriptions::THearingAidType;

// Registers the reflection tables of both fitting providers once per process: std::call_once runs
// the registration lambda on the first call only, so later calls return at once and each class is
// registered a single time. TFittingProvider publishes its filter, the two audiogram texts, the
// frame results and the binaural flag through lambdas over its getters and setters.
// TVelFittingProvider adds the side, the diagram reference, the two display flags and its three
// event handlers.
void registerFittingClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        using P = TFittingProvider;
        VEL_CLASS(TFittingProvider, components::Component)
            .enumeration("AlgFilter", {"HAT_LL", "HAT_KL"}, [](P& p) { return p.AlgFilter(); },
                         [](P& p, THearingAidType t) { p.SetAlgFilter(t); }, prescriptions::HAT_LL)
            .prop("AudiogrammRight", [](P& p) { return p.AudiogrammRight(); },
                  [](P& p, const std::string& t) { p.SetAudiogrammRight(t); })
            .prop("AudiogrammLeft", [](P& p) { return p.AudiogrammLeft(); },
                  [](P& p, const std::string& t) { p.SetAudiogrammLeft(t); })
            .prop("FrameResults", [](P& p) { return p.FrameResults(); }, [](P& p, const std::string& t) { p.SetFrameResults(t); })
            .prop("BinauralFitting", [](P& p) { return p.BinauralFitting(); }, [](P& p, bool on) { p.SetBinauralFitting(on); },
                  false);

        using V = TVelFittingProvider;
        // Direction goes through SetDirection, so a stored side other than 0 or 1 is ignored on
        // load, and a valid side also refreshes the diagram's targets.
        VEL_CLASS(TVelFittingProvider, TFittingProvider)
            .prop("Direction", [](V& p) { return static_cast<int32_t>(p.Direction()); },
                  [](V& p, int32_t side) { p.SetDirection(side); }, 0)
            .ref<controls::TVelDiagramm>("Diagramm", &V::diagrammRef)
            .prop("AlgorithmusEnabled", [](V& p) { return p.AlgorithmusEnabled(); },
                  [](V& p, bool on) { p.SetAlgorithmusEnabled(on); }, false)
            .prop("FittingVisible", [](V& p) { return p.FittingVisible(); }, [](V& p, bool on) { p.SetFittingVisible(on); },
                  false)
            .notStored()
            .events({"OnSearchTranslation", "OnShowProgressWindow", "OnTransLateForm"});
    });
}

}  // namespace vel::fitting
