"""The texts of a catalogue value or of a help file, each with its place."""


def texts_of(value, where):
    """(place, text) for every text in a catalogue value or help entry."""
    if isinstance(value, str):
        yield where, value
    elif isinstance(value, list):
        # A help section or topic is named by its id.
        for i, item in enumerate(value):
            yield from texts_of(item, '%s[%s]' % (where, item['id'] if isinstance(item, dict) and 'id' in item else i))
    elif isinstance(value, dict):
        for name, item in value.items():
            if name not in ('params', 'count', 'id', 'art', 'section', 'kind', 'anchor'):
                yield from texts_of(item, '%s.%s' % (where, name))
