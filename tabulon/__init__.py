"""tabulon: an in-memory spreadsheet model with an exact JSON document and a fast,
parallel cell search engine.

The native module ``tabulon._tabulon`` does the work; this package re-exports it.
``tabulon.readable`` is registered in ``sys.modules`` by the native module itself.
Importing the package also registers pickling and deep copies of ``Book`` and
``readable.Finder`` (see ``tabulon._pickling``).
"""

from . import _tabulon
from ._tabulon import *  # noqa: F401,F403
from ._tabulon import __all__ as _native_all, __version__, readable  # noqa: F401
from . import _pickling  # noqa: F401  (registers the reducers)

__all__ = list(_native_all)
