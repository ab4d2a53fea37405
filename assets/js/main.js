/* Behaviour shared by the generated pages. */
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

  var lazy = new LazyLoad({elements_selector: '.lazyload'});

  $('.multiple-items').slick({
    lazyLoad: 'ondemand',
    infinite: true,
    slidesToShow: 6,
    slidesToScroll: 6
  });

  $('.banner').slick({
    lazyLoad: 'ondemand',
    infinite: true,
    dots: true,
    autoplay: true,
    autoplaySpeed: 2000,
    arrows: false
  });

  $('.rating-detail').rating({
    glyphicon: false,
    ratingClass: 'rating-fa',
    size: 'xs',
    step: 1,
    showClear: false,
    showCaption: false,
    readOnly: true
  });

  // The carousels copy their slides; let the loader see the copies too.
  lazy.update();
});
