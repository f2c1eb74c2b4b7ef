"""What help(eigspan) and an editor see: a docstring for every public name,
and a typing stub that names exactly what the module has."""
import ast
import inspect
import os
import pydoc

import eigspan

STUB = os.path.join(os.path.dirname(eigspan.__file__), "__init__.pyi")


def public(names):
    return {name for name in names if not name.startswith("_")}


def test_every_public_name_has_a_docstring():
    assert eigspan.__doc__ and "read" in eigspan.__doc__
    assert eigspan.__version__ == "14.02"
    for name in eigspan.__all__:
        if name != "__version__":
            assert inspect.getdoc(getattr(eigspan, name)), name
            assert getattr(eigspan, name).__module__ == "eigspan", name
    for name in public(dir(eigspan.Run)):
        assert inspect.getdoc(getattr(eigspan.Run, name)), "Run." + name
    text = pydoc.render_doc(eigspan, renderer=pydoc.plaintext)
    for words in ("read(name, *, threads=None) -> Run", "class ReadError", "class Run", "singular_values",
                  "contributions() -> numpy.ndarray", "surrogateescape", "float32"):
        assert words in text, words


def test_stub_names_what_the_module_has():
    with open(STUB) as f:
        tree = ast.parse(f.read())
    top = set()
    members = {}
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
            members[node.name] = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        elif isinstance(node, ast.FunctionDef):
            top.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            top.add(node.target.id)
    assert top == set(eigspan.__all__)
    assert members["Run"] == public(dir(eigspan.Run))
    assert public(dir(eigspan.ReadError)) >= members["ReadError"]
    assert issubclass(eigspan.ReadError, ValueError)
    assert os.path.exists(os.path.join(os.path.dirname(eigspan.__file__), "py.typed"))
