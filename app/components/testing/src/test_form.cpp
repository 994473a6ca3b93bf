/*
 * Provides the process-wide offscreen QApplication and a form class whose published ButtonClick
 * method counts its calls. ensureApplication builds the application on first use, then registers
 * the standard classes and, once, TTestForm. TestForm calls it before constructing its form, which
 * it names, sizes and deletes on destruction.
 */
#include "vel/components/testing/test_form.h"

#include <cstdlib>

#include <QApplication>

namespace vel::components::testing {

QApplication& ensureApplication() {
    static QApplication* app = [] {
        // Overwrite flag 0 leaves a platform already chosen in the environment.
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "vel-tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    registerStandardClasses();
    static bool registered = [] {
        VEL_CLASS(TTestForm, TForm)
            .method("procedure ButtonClick(Sender: TObject);", [](TTestForm& f, std::vector<Value>& args) {
                ++f.clicks;
                auto* c = args.empty() ? nullptr : dynamic_cast<Component*>(args[0].object);
                f.lastSender = c ? c->name() : "";
                return Value{};
            });
        return true;
    }();
    (void)registered;
    return *app;
}

TTestForm::TTestForm(Component* owner) : TForm(owner) {}

TestForm::TestForm(int width, int height) {
    ensureApplication();
    form_ = new TTestForm(nullptr);
    form_->setName("TestForm");
    form_->setBounds(0, 0, width, height);
}

TestForm::~TestForm() { delete form_; }

}  // namespace vel::components::testing
