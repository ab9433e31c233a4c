// Failures as the package's exceptions.
#include "native.h"

namespace orlpy {

// Always throws, and needs the GIL. error_for chooses the exception's class, so the type is read
// back from the object it made.
void Raise(orl_bmp_status status, const std::string& message, const py::object& filename) {
  const py::object make = py::module_::import("orlevane._errors").attr("error_for");
  const py::object error = make(static_cast<int>(status), message, filename);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

}  // namespace orlpy
