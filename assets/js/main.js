/* Behaviour shared by the generated pages. */
var bookCarousel = {
  lazyLoad: 'ondemand',
  infinite: true,
  slidesToShow: 6,
  slidesToScroll: 6
};
var bookRating = {
  glyphicon: false,
  ratingClass: 'rating-fa',
  size: 'xs',
  step: 1,
  showClear: false,
  showCaption: false,
  readOnly: true
};
var pageImages = null;

// Adds the home sections of a further page ("Selebihnya") before the marker
// and sets them up in the order the page's load does (ratings, carousels,
// ratings of the copies, images), without loading the whole page again.
// The ratings and carousels are made before the sections join the page:
// made inside it, each one would lay the whole page out again. False when
// this page has no sections to add to.
function appendSections(html) {
  var box = document.getElementById('myBooks');
  if (!box || typeof $.fn.slick !== 'function' || typeof $.fn.rating !== 'function') return false;
  var marker = null;
  for (var n = box.firstChild; n; n = n.nextSibling)
    if (n.nodeType === 8 && n.nodeValue === 'KONTEN') marker = n;
  var holder = document.createElement('div');
  holder.innerHTML = html;
  var added = $(holder).children();
  var carousels = added.find('.multiple-items');
  added.find('.rating-detail').rating(bookRating);
  carousels.slick(bookCarousel);
  added.find('.rating-detail').rating(bookRating);
  var part = document.createDocumentFragment();
  while (holder.firstChild) part.appendChild(holder.firstChild);
  box.insertBefore(part, marker);
  // Sizes come from the page: now that the carousels are in it.
  carousels.slick('setPosition');
  if (pageImages) pageImages.update();
  else pageImages = new LazyLoad({elements_selector: '.lazyload'});
  return true;
}

// Adds the rows of a further chart page before the marker, sets them up as
// the page's load does (service markup, ratings, images) and puts in the
// button for the page after. False when this page has no chart list.
function appendChartRows(html, moreLink) {
  var list = document.getElementById('listChart');
  if (!list || typeof $.fn.rating !== 'function' || typeof showSafeMarkup !== 'function') return false;
  var marker = null;
  for (var n = list.firstChild; n; n = n.nextSibling)
    if (n.nodeType === 8 && n.nodeValue === 'LAST') marker = n;
  var holder = document.createElement('div');
  holder.innerHTML = html;
  showSafeMarkup(holder);
  $(holder).find('.rating-detail').rating(bookRating);
  var part = document.createDocumentFragment();
  while (holder.firstChild) part.appendChild(holder.firstChild);
  list.insertBefore(part, marker);
  var more = document.getElementById('loadMore');
  if (more) more.outerHTML = moreLink;
  if (pageImages) pageImages.update();
  else pageImages = new LazyLoad({elements_selector: '.lazyload'});
  return true;
}

$(document).ready(function () {
  // Filter menu: the chosen label is what the search sends as its concept.
  $('.search-panel .dropdown-menu').find('a').click(function (e) {
    e.preventDefault();
    var param = $(this).attr('href').replace('#', '');
    var concept = $(this).text();
    $('.search-panel span#search_concept').text(concept);
    $('.input-group #search_param').val(param);
  });

  // Account menu opens on hover, with the page dimmed behind it.
  $('.dropdown').hover(function () {
    $(this).find('.login-inner').stop(true, true).fadeIn('fast');
    $(this).toggleClass('open');
    $('#overlay').show();
  }, function () {
    $(this).find('.login-inner').stop(true, true).fadeOut('fast');
    $(this).toggleClass('open');
    $('#overlay').hide();
  });
  // The avatar only opens the menu; its empty address would reload the page.
  $('.login-wrap > a').click(function (e) {
    e.preventDefault();
  });

  var lazy = pageImages = new LazyLoad({elements_selector: '.lazyload'});

  $('.multiple-items').slick(bookCarousel);

  $('.banner').slick({
    lazyLoad: 'ondemand',
    infinite: true,
    dots: true,
    autoplay: true,
    autoplaySpeed: 2000,
    arrows: false
  });

  $('.rating-detail').rating(bookRating);

  // The carousels copy their slides; let the loader see the copies too.
  lazy.update();
});
